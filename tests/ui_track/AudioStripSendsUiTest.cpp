// The send rows of an audio track strip as a user meets them: a send inserted from the strip's
// menu gets a row under the body (its destination's name, then the enable button, the pre/post
// button, the level and the pan bars), switched on. The buttons switch the send in the graph; the
// projects saved after each switch open with the row as it was, without being changed by opening.
// With the track's fader at -INF the send is the only path, as sox reads the program's output:
// after the fader it is silent, before it it carries the tone, its typed level lowers it by the dB
// typed, switched off it is silent, and switched on again after the fader it is silent again (the
// switch leaves the track's volume where it was).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiReadBacks.h"
#include "tests/support/UiSession.h"
#include "tests/ui_track/StripSendsUi.h"

namespace {

using talvotest::UiScreenshot;
using talvotest::UiSession;
using talvotest::UiWindow;

using namespace talvotest::sendrows;

constexpr int kSendStripButton = 16;

const char* kSendSong =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Keys\"\n2, 0, End_track\n"
    "0, 0, End_of_file\n";

std::string SendSongFile(const talvotest::TempDir& home) {
    const std::string csv = home.file("song.csv"), song = home.file("song.mid");
    std::ofstream(csv) << kSendSong;
    return talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok() ? song : std::string();
}

UiWindow SendToneStrip(UiSession& ui) {
    UiWindow strip;
    for (const UiWindow& w : ui.FindWindows("tone"))
        if (w.name == "tone") strip = w;
    return strip;
}

// File > Import Audio of the file, typed into the dialog's name box.
bool SendImportAudio(UiSession& ui, const std::string& file) {
    return ui.OpenMenu("fi") && ui.WaitWindow("Import Audio") && ui.Key("alt+y") && ui.WaitIdle() && ui.Key("alt+n") &&
           ui.Key("Home shift+End") && ui.Type(file) && ui.Key("Return") && ui.WaitNoWindow("Import Audio");
}

// File > Import Audio of the tone; its strip maximized.
UiWindow SendImportTone(UiSession& ui, const std::string& tone) {
    if (!SendImportAudio(ui, tone)) return UiWindow{};
    UiWindow strip = SendToneStrip(ui);
    if (!strip) return strip;
    const int before = strip.height;
    if (!ui.Click(strip.x + strip.width - 2 - kSendStripButton / 2, strip.y + 3 + 6)) return UiWindow{};
    ui.WaitFor("the strip maximized", [&] {
        strip = SendToneStrip(ui);
        return strip.height > before;
    });
    return strip;
}

std::string SendFileBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Two saves of one project alike byte for byte but in the file statistics record, which counts
// the saves.
bool SendSameButFileStats(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    const size_t stats = a.find("FILESTATS");
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && (stats == std::string::npos || i <= stats || i >= stats + 64)) return false;
    return true;
}

off_t SendFileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

long SendByteRate(const std::string& wav) {
    std::ifstream f(wav, std::ios::binary);
    unsigned char b[34] = {};
    f.read(reinterpret_cast<char*>(b), sizeof b);
    return long(b[28] | (b[29] << 8) | (b[30] << 16) | (long(b[31]) << 24));
}

// The enable button's square on the controls row: the first pixel from the row's left that is not
// the strip's face, and how far the frame's colour runs from there. The box is the control's
// height less 3 on each side: 8 pixels.
struct SendBox {
    int left = -1, width = 0;
    uint32_t frame = 0, inside = 0, face = 0;
    bool Filled() const { return left >= 0 && inside != face && inside != frame; }
};
// rowTop: the controls row's top from the strip's top.
SendBox FindEnableBox(const UiScreenshot& shot, const UiWindow& s, int rowTop = kSendRowTop + kSendRowStep * kSendControlRow) {
    SendBox box;
    const int top = s.y + rowTop + 3;
    const uint32_t face = shot.At(s.x + 1, top) & 0xFFFFFF;
    box.face = face;
    // The focus frame's dots cross the line one pixel at a time: a run of 4 or more is the box.
    for (int x = s.x + kSendLeft; x < s.x + kSendLeft + 60; ++x) {
        const uint32_t c = shot.At(x, top) & 0xFFFFFF;
        if (c == face) continue;
        int run = 0;
        while (run < 30 && (shot.At(x + run, top) & 0xFFFFFF) == c) ++run;
        if (run < 4) continue;
        box.left = x;
        box.frame = c;
        box.width = run;
        box.inside = shot.At(x + run / 2, top + run / 2) & 0xFFFFFF;
        break;
    }
    return box;
}

double SendSoxFigure(const std::string& text, const std::string& name) {
    const auto at = text.find(name);
    if (at == std::string::npos) return NAN;
    try {
        return std::stod(text.substr(at + name.size()));
    } catch (...) {
        return -INFINITY;  // "-inf"
    }
}

// The fader at -INF: dragged from inside the bar well past its left end (the pointer goes back
// to the press point after every move).
bool SendFaderToMinusInf(UiSession& ui, const UiWindow& strip) {
    const int volumeY = SendRowY(strip, kSendVolumeRow);
    if (!ui.MouseDown(strip.x + 80, volumeY)) return false;
    for (int i = 0; i < 9; ++i)
        if (!ui.MouseMove(strip.x + 80 - 50, volumeY)) return false;
    return ui.MouseUp();
}

bool SendSaveAs(UiSession& ui, const std::string& path) {
    return ui.AnswerFileDialog("fa", "Save As", path);
}

// A saved project played from its start in a session of its own: the output's peak (dB) on each
// side, and the enable square as the reopened strip shows it.
struct SendPlayed {
    double left = NAN, right = NAN;
    double leftRms = NAN, rightRms = NAN;
    SendBox box;
    int boxLeft = -1;  // from the strip's left
    bool modified = false;  // the project marked changed after it opened and played
};
::testing::AssertionResult SendPlayProject(const talvotest::TempDir& home, const std::string& project,
                                           const std::string& out, SendPlayed* played) {
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {project});
    ui.SetEnvironment("TALVO_WAVE_OUT", out);
    const std::string name = project.substr(project.rfind('/') + 1);
    if (!(ui.Start() && ui.WaitWindow(name) && ui.WaitIdle()))
        return ::testing::AssertionFailure() << ui.Error() << " " << ui.WindowList();
    const UiWindow strip = SendToneStrip(ui);
    if (!strip) return ::testing::AssertionFailure() << "no strip " << ui.WindowList();
    played->box = FindEnableBox(ui.Screenshot(), strip);
    played->boxLeft = played->box.left < 0 ? -1 : played->box.left - strip.x;
    const long rate = SendByteRate(out);
    const off_t start = SendFileSize(out);
    if (rate <= 0 || start <= 0) return ::testing::AssertionFailure() << "no output";
    if (!(ui.OpenMenu("tp") &&
          ui.WaitFor("the tone played", [&] { return SendFileSize(out) >= start + off_t(4.5 * double(rate)); }) &&
          ui.StopTransport()))
        return ::testing::AssertionFailure() << ui.Error();
    played->modified = !ui.FindWindows(name + "* - Track").empty();
    if ((played->modified ? ui.QuitDiscardingChanges() : ui.Quit()) != 0)
        return ::testing::AssertionFailure() << ui.Error();
    played->left = SendSoxFigure(talvotest::ToolOutput("sox '" + out + "' -n remix 1 stats 2>&1"), "Pk lev dB");
    played->right = SendSoxFigure(talvotest::ToolOutput("sox '" + out + "' -n remix 2 stats 2>&1"), "Pk lev dB");
    // RMS over two seconds of the tone from half a second after its start (the silence before
    // it, however long the play took to begin, cut away), away from its ends and the mixer's
    // first smoothing.
    const std::string mid = " silence 1 1s -70d trim 0.5 2 ";
    played->leftRms = SendSoxFigure(
        talvotest::ToolOutput("sox '" + out + "' -n" + mid + "remix 1 stats 2>&1"), "RMS lev dB");
    played->rightRms = SendSoxFigure(
        talvotest::ToolOutput("sox '" + out + "' -n" + mid + "remix 2 stats 2>&1"), "RMS lev dB");
    return ::testing::AssertionSuccess();
}

// The send pan's centre block on the controls row (1 below its top): the rightmost run of 4
// pixels of one colour other than the strip's face and the bars' ground; its left edge, -1 for
// none. Dragged, the pan's fill runs from the bar's left to the block's end.
constexpr uint32_t kSendBarGround = 0x463E3A;
struct SendRun {
    int left = -1, width = 0;
};
std::vector<SendRun> SendRuns(const UiScreenshot& shot, const UiWindow& s, int y) {
    std::vector<SendRun> runs;
    const uint32_t face = shot.At(s.x + 1, y) & 0xFFFFFF;
    for (int x = s.x; x < s.x + s.width;) {
        const uint32_t c = shot.At(x, y) & 0xFFFFFF;
        int run = 1;
        while (x + run < s.x + s.width && (shot.At(x + run, y) & 0xFFFFFF) == c) ++run;
        if (c != face && c != kSendBarGround) runs.push_back(SendRun{x, run});
        x += run;
    }
    return runs;
}
SendRun SendPanBlock(const UiScreenshot& shot, const UiWindow& s, int y) {
    SendRun block;
    for (const SendRun& r : SendRuns(shot, s, y))
        if (r.width == 4) block = r;
    return block;
}
// The widest run ending at the block's right end: the pan's fill.
int SendPanFill(const UiScreenshot& shot, const UiWindow& s, int y, const SendRun& block) {
    int widest = 0;
    for (const SendRun& r : SendRuns(shot, s, y))
        if (r.left + r.width == block.left + block.width) widest = std::max(widest, r.width);
    return widest;
}

// "Send Pan Follows Track Pan" on the send pan's menu: after the fader, into a stereo bus behind
// the track's stereo output, the send's pan follows the track's, so its own bar takes no drag. It
// is one step of the undo history: undone, the project saves as before and the bar drags again.
// Before the fader the item is greyed.
TEST(AudioStripSendsUi, ASendPanThatFollowsTheTracksTakesNoDragUntilUndone) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    const std::string song = SendSongFile(home), tone = home.file("tone.wav"), project = home.file("follow.tvp");
    ASSERT_FALSE(song.empty());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 1 sine 1000 gain -12").Ok());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Keys")) << ui.Error();
    const UiWindow strip = SendImportTone(ui, tone);
    ASSERT_TRUE(strip) << ui.Error();
    ASSERT_TRUE(SendInsertToNewStereoBus(ui, strip, nullptr));
    ASSERT_TRUE(ui.WaitFor("the send's row", [&] { return FindEnableBox(ui.Screenshot(), strip).Filled(); }))
        << ui.Error();
    const int lineY = strip.y + kSendRowTop + kSendRowStep * kSendControlRow + 1;
    const int controlsY = SendRowY(strip, kSendControlRow);
    const SendRun block = SendPanBlock(ui.Screenshot(), strip, lineY);
    ASSERT_GE(block.left, 0) << "no send pan block";
    const int px = block.left + 2;
    const auto drag = [&] {
        if (!ui.MouseDown(px, controlsY)) return false;
        for (int i = 0; i < 3; ++i)
            if (!ui.MouseMove(px - 20, controlsY)) return false;
        return ui.MouseUp();
    };
    const std::string follow = "Send Pan Follows Track Pan";
    const auto menu = [&] {
        return ui.Click(px, controlsY, 3) ? ui.WaitMenu(follow) : std::vector<talvotest::UiMenuItem>{};
    };
    const auto item = [&](const std::vector<talvotest::UiMenuItem>& items) {
        const talvotest::UiMenuItem* found = nullptr;
        for (const auto& i : items)
            if (i.text == follow) found = &i;
        return found;
    };
    ASSERT_TRUE(SendSaveAs(ui, project)) << ui.Error();
    const auto saved = [&] { return ui.OpenMenu("fs") && ui.WaitIdle() ? SendFileBytes(project) : std::string(); };
    const std::string before = saved();

    std::vector<talvotest::UiMenuItem> items = menu();
    const talvotest::UiMenuItem* entry = item(items);
    ASSERT_NE(entry, nullptr) << ui.Error();
    EXPECT_TRUE(entry->enabled && !entry->checked);
    ASSERT_TRUE(ui.Click((entry->left + entry->right) / 2, (entry->top + entry->bottom) / 2) && ui.WaitMenuClosed())
        << ui.Error();
    const std::string following = saved();
    EXPECT_FALSE(SendSameButFileStats(following, before)) << "the switch changed nothing saved";
    ASSERT_TRUE(drag()) << ui.Error();
    EXPECT_EQ(SendPanFill(ui.Screenshot(), strip, lineY, block), 4) << "the following pan moved";
    EXPECT_TRUE(SendSameButFileStats(saved(), following)) << "the drag on the following pan changed the project";
    items = menu();
    entry = item(items);
    ASSERT_NE(entry, nullptr) << ui.Error();
    EXPECT_TRUE(entry->checked);
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();

    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_TRUE(SendSameButFileStats(saved(), before)) << "the undone switch does not save as before it";
    ASSERT_TRUE(drag()) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the pan dragged", [&] { return SendPanFill(ui.Screenshot(), strip, lineY, block) > 4; }))
        << ui.Error();

    // Before the fader (the pre/post button, right of the enable button) the item is greyed.
    const SendBox box = FindEnableBox(ui.Screenshot(), strip);
    const int enableRight = 2 * (box.left + box.width / 2) - (strip.x + kSendLeft);
    ASSERT_TRUE(ui.Click(enableRight + 6, controlsY)) << ui.Error();
    items = menu();
    entry = item(items);
    ASSERT_NE(entry, nullptr) << ui.Error();
    EXPECT_FALSE(entry->enabled) << "following the track's pan before the fader";
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

TEST(AudioStripSendsUi, ASendBeforeTheFaderIsTheOnlyPathAndItsButtonsSwitchIt) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    const std::string song = SendSongFile(home), tone = home.file("tone.wav");
    ASSERT_FALSE(song.empty());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 4 sine 1000 gain -12").Ok());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Keys")) << ui.Error();
    const UiWindow strip = SendImportTone(ui, tone);
    ASSERT_TRUE(strip) << ui.Error();
    EXPECT_EQ(FindEnableBox(ui.Screenshot(), strip).left, -1) << "no send yet";

    bool enabled = false;
    ASSERT_TRUE(SendInsertToNewStereoBus(ui, strip, &enabled));
    EXPECT_TRUE(enabled);

    // The row: the enable square, 8 pixels (14 high less 3 each side), filled: on.
    SendBox on;
    ASSERT_TRUE(ui.WaitFor("the send's row, on", [&] {
        on = FindEnableBox(ui.Screenshot(), strip);
        return on.Filled();
    })) << ui.Error() << " box at " << on.left;
    EXPECT_EQ(on.width, 8);
    const int boxCentre = on.left + on.width / 2;
    // The button is centred on its square; the pre/post button follows it.
    const int enableRight = 2 * boxCentre - (strip.x + kSendLeft);
    const int controlsY = SendRowY(strip, kSendControlRow);

    ASSERT_TRUE(SendFaderToMinusInf(ui, strip)) << ui.Error();

    // A new send plays after the fader; then before it; then before it 6 dB lower; then switched
    // off; then on again and after the fader.
    const std::string post = home.file("post.tvp"), pre = home.file("pre.tvp"), lower = home.file("lower.tvp");
    const std::string off = home.file("off.tvp"), again = home.file("again.tvp");
    // File > Save to the project's own file, and its bytes.
    const auto saved = [&](const std::string& path) {
        return ui.OpenMenu("fs") && ui.WaitIdle() ? SendFileBytes(path) : std::string("(not saved)");
    };
    ASSERT_TRUE(SendSaveAs(ui, post)) << ui.Error();
    ASSERT_TRUE(ui.Click(enableRight + 6, controlsY)) << ui.Error();
    ASSERT_TRUE(SendSaveAs(ui, pre)) << ui.Error();
    // The send's level bar follows the enable button (5 characters less 6) and the pre/post
    // button (6 characters): -6.0 typed into it.
    const int cw = (enableRight - (strip.x + kSendLeft) + 6) / 5;
    const int levelX = enableRight + 6 * cw + 10;
    ASSERT_TRUE(ui.Click(levelX, controlsY) && ui.Key("Return") && ui.WaitWindow("0.0")) << ui.Error();
    const std::string preBytes = saved(pre);
    ASSERT_TRUE(ui.Key("Home shift+End") && ui.Type("-6.0") && ui.Key("Return") && ui.WaitNoWindow("0.0"))
        << ui.Error();
    // The typed level is a step of the undo history, through the send level's automation group.
    const std::string lowerBytes = saved(pre);
    EXPECT_FALSE(SendSameButFileStats(lowerBytes, preBytes)) << "the typed level changed nothing saved";
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_TRUE(SendSameButFileStats(saved(pre), preBytes)) << "the undone level does not save as before it";
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    EXPECT_TRUE(SendSameButFileStats(saved(pre), lowerBytes)) << "the redone level does not save as after it";
    std::ofstream(pre, std::ios::binary | std::ios::trunc) << preBytes;
    ASSERT_TRUE(SendSaveAs(ui, lower)) << ui.Error();
    ASSERT_TRUE(ui.Click(boxCentre, controlsY)) << ui.Error();
    SendBox offBox;
    EXPECT_TRUE(ui.WaitFor("the square emptied", [&] {
        offBox = FindEnableBox(ui.Screenshot(), strip);
        return offBox.left == on.left && !offBox.Filled();
    })) << ui.Error();
    ASSERT_TRUE(SendSaveAs(ui, off)) << ui.Error();
    // Each switch is a step of the undo history: undone, the project saves as before it; redone,
    // as after it.
    const std::string offBytes = saved(off);
    ASSERT_TRUE(ui.Click(boxCentre, controlsY)) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the square filled again", [&] { return FindEnableBox(ui.Screenshot(), strip).Filled(); }))
        << ui.Error();
    const std::string onBytes = saved(off);
    EXPECT_FALSE(SendSameButFileStats(onBytes, offBytes)) << "switching the send on changed nothing saved";
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the square emptied by the undo", [&] { return !FindEnableBox(ui.Screenshot(), strip).Filled(); }))
        << ui.Error();
    EXPECT_TRUE(SendSameButFileStats(saved(off), offBytes)) << "the undone switch does not save as before it";
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    EXPECT_TRUE(SendSameButFileStats(saved(off), onBytes)) << "the redone switch does not save as after it";
    ASSERT_TRUE(ui.Click(enableRight + 6, controlsY)) << ui.Error();
    const std::string postAgainBytes = saved(off);
    EXPECT_FALSE(SendSameButFileStats(postAgainBytes, onBytes)) << "the pre/post switch changed nothing saved";
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_TRUE(SendSameButFileStats(saved(off), onBytes)) << "the undone pre/post switch does not save as before it";
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    EXPECT_TRUE(SendSameButFileStats(saved(off), postAgainBytes)) << "the redone pre/post switch does not save as after it";
    // The off project as it was first saved, for the play below.
    std::ofstream(off, std::ios::binary | std::ios::trunc) << offBytes;
    ASSERT_TRUE(SendSaveAs(ui, again)) << ui.Error();
    ASSERT_EQ(ui.Quit(), 0) << ui.Error();

    struct Played {
        const std::string* project;
        const char* wav;
        SendPlayed played;
    };
    Played runs[] = {{&post, "post.wav", {}}, {&pre, "pre.wav", {}}, {&lower, "lower.wav", {}},
                     {&off, "off.wav", {}},   {&again, "again.wav", {}}};
    for (Played& r : runs) ASSERT_TRUE(SendPlayProject(home, *r.project, home.file(r.wav), &r.played)) << r.wav;
    const SendPlayed &postPlayed = runs[0].played, &prePlayed = runs[1].played, &lowerPlayed = runs[2].played;
    const SendPlayed &offPlayed = runs[3].played, &againPlayed = runs[4].played;
    // Silent: after the fader at -INF, switched off, and after the fader again.
    for (const SendPlayed* p : {&postPlayed, &offPlayed, &againPlayed}) {
        EXPECT_LE(p->left, -90.0) << (p == &postPlayed ? "post" : p == &offPlayed ? "off" : "again");
        EXPECT_LE(p->right, -90.0);
    }
    // Before the fader the send is the only path, at unity: the tone's own peak, as sox reads the
    // file it came from.
    const double tonePeak =
        SendSoxFigure(talvotest::ToolOutput("sox '" + tone + "' -n remix 1 stats 2>&1"), "Pk lev dB");
    EXPECT_NEAR(prePlayed.left, tonePeak, 0.2) << "before the fader at -INF";
    EXPECT_NEAR(prePlayed.right, tonePeak, 0.2);
    // The typed level: 6.0 dB under unity on both sides.
    EXPECT_NEAR(prePlayed.leftRms - lowerPlayed.leftRms, 6.0, 0.1);
    EXPECT_NEAR(prePlayed.rightRms - lowerPlayed.rightRms, 6.0, 0.1);
    // Reopened, each shows its send row where it was, on or off as saved.
    for (const Played& r : runs) {
        EXPECT_EQ(r.played.boxLeft, on.left - strip.x) << r.wav;
        EXPECT_EQ(r.played.box.Filled(), &r.played != &offPlayed) << r.wav;
        EXPECT_FALSE(r.played.modified) << r.wav;
    }
}

// The audio graph's chunk of a saved project (tag 0x2002, version 7, after its 8-byte length):
// the buses with their streams, sends and switches, and the connections between them.
std::string SendGraphChunk(const std::string& project) {
    for (size_t at = 0; at + 12 <= project.size(); ++at) {
        if (project.compare(at + 8, 4, std::string("\x07\x00\x02\x20", 4)) != 0) continue;
        uint64_t length = 0;
        for (int i = 7; i >= 0; --i) length = (length << 8) | uint8_t(project[at + size_t(i)]);
        if (length >= 12 && length <= project.size() - at) return project.substr(at, size_t(length));
    }
    return "(no graph)";
}

// The program on the song with a tone made here imported onto a track of its own, its strip
// maximized, and the project saved as project: the strip, empty when a step failed.
UiWindow SendStartWithTone(UiSession& ui, const talvotest::TempDir& home, const std::string& project) {
    const std::string tone = home.file("tone.wav");
    if (!talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 1 sine 1000 gain -12").Ok() ||
        !ui.Start() || !ui.WaitWindow("Keys"))
        return UiWindow{};
    const UiWindow strip = SendImportTone(ui, tone);
    return strip && SendSaveAs(ui, project) ? strip : UiWindow{};
}

// File > Save, then the project's bytes.
std::string SendSaveBytes(UiSession& ui, const std::string& project) {
    return ui.OpenMenu("fs") && ui.WaitIdle() ? SendFileBytes(project) : std::string("(not saved)");
}

// The send row's controls: the enable button's right edge, a character's width, the row's middle.
struct SendControls {
    int enableRight = 0, cw = 0, y = 0;
};
SendControls FindSendControls(const UiScreenshot& shot, const UiWindow& strip) {
    const SendBox on = FindEnableBox(shot, strip);
    SendControls c;
    c.enableRight = 2 * (on.left + on.width / 2) - (strip.x + kSendLeft);
    c.y = SendRowY(strip, kSendControlRow);
    c.cw = (c.enableRight - (strip.x + kSendLeft) + 6) / 5;
    return c;
}

// The send switched before the fader (its pre/post button) and its level typed as -6.0.
bool SendPreFaderMinus6(UiSession& ui, const SendControls& c) {
    return ui.Click(c.enableRight + 6, c.y) && ui.Click(c.enableRight + 6 * c.cw + 10, c.y) && ui.Key("Return") &&
           ui.WaitWindow("0.0") && ui.Key("Home shift+End") && ui.Type("-6.0") && ui.Key("Return") &&
           ui.WaitNoWindow("0.0");
}

// The song with a one-second tone imported into a track of its own, its strip maximized, and the
// project saved under name, in a session of the program: where each undo test starts.
struct SendToneSession {
    talvotest::TempDir home;
    std::string project;
    std::unique_ptr<UiSession> ui;
    UiWindow strip;
    ::testing::AssertionResult Start(const std::string& name) {
        const std::string song = SendSongFile(home);
        project = home.file(name);
        if (song.empty()) return ::testing::AssertionFailure() << "no song";
        ui = std::make_unique<UiSession>(TALVO_APP_PROGRAM, home.path(), std::vector<std::string>{song});
        if (!(strip = SendStartWithTone(*ui, home, project))) return ::testing::AssertionFailure() << ui->Error();
        return ::testing::AssertionSuccess();
    }
    std::string Saved() { return SendSaveBytes(*ui, project); }
};

// Inserting a send, giving it a new bus and deleting it are each one step of Edit > Undo under the
// step's name: undone, the project saves as before the step, redone, as after it, byte for byte
// (groups the send's parameters join come back under their ids), and all the steps undone in a
// row give back the project as it was before the first.
TEST(AudioStripSendsUi, InsertRerouteAndDeleteOfASendAreStepsOfTheUndoHistory) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    SendToneSession session;
    ASSERT_TRUE(session.Start("steps.tvp"));
    UiSession& ui = *session.ui;
    const UiWindow strip = session.strip;
    const auto saved = [&] { return session.Saved(); };
    const auto rowShown = [&](bool shown) {
        return ui.WaitFor(shown ? "the send's row" : "no send row",
                          [&] { return (FindEnableBox(ui.Screenshot(), strip).left >= 0) == shown; });
    };
    // Undo and Redo of the step just made, each checked against the saves before and after it.
    const auto undoRedo = [&](const std::string& name, const std::string& before, const std::string& after,
                              int rowsBefore, int rowsAfter) {
        EXPECT_TRUE(SendGraphChunk(before) != SendGraphChunk(after)) << name << " changed nothing saved";
        EXPECT_EQ(talvotest::EditMenuText(ui, "&Undo"), "&Undo " + name);
        ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
        if (rowsBefore != rowsAfter) {
            EXPECT_TRUE(rowShown(rowsBefore > 0)) << ui.Error();
        }
        const std::string undone = saved();
        EXPECT_TRUE(SendGraphChunk(undone) == SendGraphChunk(before)) << name << " undone does not save as before it";
        EXPECT_TRUE(SendSameButFileStats(undone, before)) << name << " undone does not save the project as before it";
        EXPECT_EQ(talvotest::EditMenuText(ui, "&Redo"), "&Redo " + name);
        ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
        if (rowsBefore != rowsAfter) {
            EXPECT_TRUE(rowShown(rowsAfter > 0)) << ui.Error();
        }
        const std::string redone = saved();
        EXPECT_TRUE(SendGraphChunk(redone) == SendGraphChunk(after)) << name << " redone does not save as after it";
        EXPECT_TRUE(SendSameButFileStats(redone, after)) << name << " redone does not save the project as after it";
    };
    const std::string bare = saved();

    // Insert Send > New Stereo Bus from the strip's menu.
    ASSERT_TRUE(ui.Click(strip.x + 150, SendRowY(strip, kSendTrimRow), 3)) << ui.Error();
    ASSERT_FALSE(ui.WaitMenu("Insert Send").empty()) << ui.Error();
    ASSERT_TRUE(ui.Key("n")) << ui.Error();
    ASSERT_TRUE(SendClickMenuItem(ui, "New Stereo Bus")) << ui.Error();
    ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
    ASSERT_TRUE(rowShown(true)) << ui.Error();
    const std::string inserted = saved();
    undoRedo("Insert Send", bare, inserted, 0, 1);

    // The send played before the fader and 6 dB lower, so that its delete has more to give back.
    const SendControls send = FindSendControls(ui.Screenshot(), strip);
    ASSERT_TRUE(SendPreFaderMinus6(ui, send)) << ui.Error();

    // Destination > New Stereo Bus from the send's menu (a right click on its name).
    const std::string set = saved();
    const int nameX = strip.x + 60, nameY = SendRowY(strip, kSendNameRow);
    ASSERT_TRUE(ui.Click(nameX, nameY, 3)) << ui.Error();
    ASSERT_TRUE(SendClickMenuItem(ui, "Destination")) << ui.Error();
    ASSERT_TRUE(SendClickMenuItem(ui, "New Stereo Bus")) << ui.Error();
    ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
    const std::string rerouted = saved();
    undoRedo("Send Destination", set, rerouted, 1, 1);

    // Delete Send from the same menu.
    ASSERT_TRUE(ui.Click(nameX, nameY, 3)) << ui.Error();
    ASSERT_TRUE(SendClickMenuItem(ui, "Delete Send")) << ui.Error();
    ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
    ASSERT_TRUE(rowShown(false)) << ui.Error();
    const std::string deleted = saved();
    undoRedo("Delete Send", rerouted, deleted, 1, 0);

    // Back through the history: delete, destination, level, pre/post and insert undone. The
    // deleted send comes back with the level typed into it: its bar's editor opens on -6.0.
    EXPECT_EQ(talvotest::EditMenuText(ui, "&Undo"), "&Undo Delete Send");
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    ASSERT_TRUE(rowShown(true)) << ui.Error();
    ASSERT_TRUE(ui.Click(send.enableRight + 6 * send.cw + 10, send.y) && ui.Key("Return")) << ui.Error();
    EXPECT_TRUE(ui.WaitWindow("-6.0")) << ui.Error() << " " << ui.WindowList();
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("-6.0")) << ui.Error();
    EXPECT_EQ(talvotest::EditMenuText(ui, "&Undo"), "&Undo Send Destination");
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    const std::string back = saved();
    EXPECT_TRUE(SendGraphChunk(back) == SendGraphChunk(set)) << "the send's delete and destination undone";
    EXPECT_TRUE(SendSameButFileStats(back, set)) << "the send's delete and destination undone leave the project changed";
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_TRUE(rowShown(false)) << ui.Error();
    const std::string undone = saved();
    EXPECT_TRUE(SendGraphChunk(undone) == SendGraphChunk(bare)) << "every step undone does not save as the bare project";
    // The send's groups went with the insert's undo: the whole project saves as it did bare.
    EXPECT_TRUE(SendSameButFileStats(undone, bare)) << "every step undone leaves automation behind";
    ASSERT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace

namespace {

// The strip's output played to a new bus and back to where it played from, from its drop-down:
// each choice is one step of Edit > Undo ("Track Output"); undone, the project saves as before it
// byte for byte, the new bus gone; redone, as after it; both undone, as the project did bare.
TEST(AudioStripSendsUi, EachOutputChoiceIsAStepOfTheUndoHistory) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    SendToneSession session;
    ASSERT_TRUE(session.Start("output.tvp"));
    UiSession& ui = *session.ui;
    const UiWindow strip = session.strip;
    const auto saved = [&] { return session.Saved(); };
    const auto checkedOutput = [&] { return SendCheckedOutput(ui, strip); };
    const auto choose = [&](const std::string& item) { return SendChooseOutput(ui, strip, item); };
    const std::string bare = saved(), first = checkedOutput();
    ASSERT_NE(first, "(no menu)") << ui.Error();

    ASSERT_TRUE(choose("New Stereo Bus")) << ui.Error();
    const std::string bus = checkedOutput();
    EXPECT_NE(bus, first);
    const std::string routed = saved();
    EXPECT_FALSE(SendSameButFileStats(routed, bare)) << "the new bus changed nothing saved";
    EXPECT_EQ(talvotest::EditMenuText(ui, "&Undo"), "&Undo Track Output");
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(checkedOutput(), first);
    EXPECT_TRUE(SendSameButFileStats(saved(), bare)) << "the output choice undone does not save as before it";
    EXPECT_EQ(talvotest::EditMenuText(ui, "&Redo"), "&Redo Track Output");
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    EXPECT_EQ(checkedOutput(), bus);
    EXPECT_TRUE(SendSameButFileStats(saved(), routed)) << "the output choice redone does not save as after it";

    // Back to the first destination, the new bus staying: a step of its own.
    ASSERT_TRUE(choose(first)) << ui.Error();
    EXPECT_EQ(checkedOutput(), first);
    const std::string back = saved();
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(checkedOutput(), bus);
    EXPECT_TRUE(SendSameButFileStats(saved(), routed)) << "the way back undone does not save as before it";
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    EXPECT_TRUE(SendSameButFileStats(saved(), back)) << "the way back redone does not save as after it";
    ASSERT_TRUE(ui.OpenMenu("eu") && ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(checkedOutput(), first);
    EXPECT_TRUE(SendSameButFileStats(saved(), bare)) << "both choices undone do not save as the bare project";
    ASSERT_EQ(ui.Quit(), 0) << ui.Error();
}

// An audio track playing through a bus of its own and sending before its fader, 6 dB down, to
// another, deleted from its strip's menu in the track pane: Edit > Undo gives it back and the
// project saves byte for byte as before the delete (the buses' inputs, the send, its level, the
// streams' switches and the automation groups under their ids); Redo saves the graph as after the
// delete, and Undo again the whole project as before; the keys first, then the menu.
TEST(AudioStripSendsUi, ARoutedTrackDeletedFromThePaneAndUndoneSavesAsBefore) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    const std::string song = SendSongFile(home), project = home.file("deleted.tvp");
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    const UiWindow strip = SendStartWithTone(ui, home, project);
    ASSERT_TRUE(strip) << ui.Error();
    const auto saved = [&] { return SendSaveBytes(ui, project); };
    const auto shown = [&](bool there) {
        return ui.WaitFor(there ? "the track's strip" : "no strip of the track",
                          [&] { return bool(SendToneStrip(ui)) == there; });
    };
    // The output to a new bus from its drop-down, then Insert Send > New Stereo Bus.
    ASSERT_TRUE(SendChooseOutput(ui, strip, "New Stereo Bus"));
    ASSERT_TRUE(ui.Click(strip.x + 150, SendRowY(strip, kSendTrimRow), 3)) << ui.Error();
    ASSERT_FALSE(ui.WaitMenu("Insert Send").empty()) << ui.Error();
    ASSERT_TRUE(ui.Key("n") && SendClickMenuItem(ui, "New Stereo Bus") && ui.WaitMenuClosed()) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the send's row", [&] { return FindEnableBox(ui.Screenshot(), strip).left >= 0; }))
        << ui.Error();
    // Before the fader, 6 dB down.
    const SendControls send = FindSendControls(ui.Screenshot(), strip);
    ASSERT_TRUE(SendPreFaderMinus6(ui, send)) << ui.Error();
    const std::string before = saved();

    // The strip's number box clicked, then Delete Track from its menu.
    ASSERT_TRUE(ui.Click(strip.x + 17, strip.y + 5)) << ui.Error();
    ASSERT_TRUE(ui.Click(strip.x + 17, strip.y + 5, 3) && !ui.WaitMenu("&Delete Track").empty() && ui.Key("d") &&
                ui.WaitMenuClosed())
        << ui.Error();
    ASSERT_TRUE(shown(false)) << ui.Error() << " " << ui.WindowList();
    const std::string gone = saved();
    EXPECT_FALSE(SendSameButFileStats(gone, before)) << "the delete changed nothing saved";
    EXPECT_EQ(talvotest::EditMenuText(ui, "&Undo"), "&Undo Delete Track");
    // Ctrl+Z and Ctrl+Y with the focus on the track pane first, then Edit > Undo and Redo.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE((round == 0 ? ui.Key("ctrl+z") : ui.OpenMenu("eu")) && shown(true)) << ui.Error();
        const std::string undone = saved();
        EXPECT_TRUE(SendGraphChunk(undone) == SendGraphChunk(before)) << "the graph as before the delete";
        EXPECT_TRUE(SendSameButFileStats(undone, before)) << "the delete undone does not save as before it";
        ASSERT_TRUE((round == 0 ? ui.Key("ctrl+y") : ui.OpenMenu("er")) && shown(false)) << ui.Error();
        const std::string redone = saved();
        EXPECT_TRUE(SendGraphChunk(redone) == SendGraphChunk(gone)) << "the graph as after the delete";
        EXPECT_TRUE(SendSameButFileStats(redone, gone)) << "the delete redone does not save as the delete did";
    }
    ASSERT_EQ(ui.Quit(), 0) << ui.Error();
}

// A track whose tone reaches the output only through a send before its fader (at -INF), 6 dB
// down, into a bus, cloned twice from Tracks > Clone Tracks: with Sends on, each copy sends its
// own copy of the clip there the same way, so sox reads the output 20*log10(3) dB above the
// source's send alone; with Sends off the copies have no send and are silent, the output being
// the source's send alone. Each clone is one step of Edit > Undo: undone, the project saves as
// before it, redone as after it, byte for byte. A play and stop before it changes nothing saved.
TEST(AudioStripSendsUi, ClonesTakeTheSourcesSendsOnlyWhenAsked) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    SendToneSession session;
    ASSERT_TRUE(session.Start("clone.tvp"));
    UiSession& ui = *session.ui;
    const UiWindow strip = session.strip;
    const auto saved = [&] { return session.Saved(); };
    ASSERT_TRUE(SendFaderToMinusInf(ui, strip)) << ui.Error();
    ASSERT_TRUE(SendInsertToNewStereoBus(ui, strip, nullptr));
    ASSERT_TRUE(ui.WaitFor("the send's row", [&] { return FindEnableBox(ui.Screenshot(), strip).Filled(); }))
        << ui.Error();
    ASSERT_TRUE(SendPreFaderMinus6(ui, FindSendControls(ui.Screenshot(), strip))) << ui.Error();
    // The tone's track made the current one by a click on its number box.
    ASSERT_TRUE(ui.Click(strip.x + 17, strip.y + 5) && ui.WaitIdle()) << ui.Error();
    const std::string before = saved();
    // Transport > Play, then Stop and Rewind: the tone's stream runs while it plays (the Play item
    // checked) and is off again once stopped, as the project was saved.
    ASSERT_TRUE(ui.OpenMenu("tp") && ui.OpenMenu("t")) << ui.Error();
    const std::vector<talvotest::UiMenuItem> transport = ui.WaitMenu("&Play");
    EXPECT_TRUE(std::any_of(transport.begin(), transport.end(),
                            [](const talvotest::UiMenuItem& item) { return item.text == "&Play" && item.checked; }))
        << "not playing";
    ASSERT_TRUE(ui.Key("r") && ui.WaitMenuClosed()) << ui.Error();
    const std::string played = saved();
    EXPECT_TRUE(SendGraphChunk(played) == SendGraphChunk(before)) << "a play and stop changed the saved graph";
    EXPECT_TRUE(SendSameButFileStats(played, before)) << "a play and stop changed what is saved";

    const auto clone = [&](const std::string& keysInDialog) {
        return ui.OpenMenu("k") && SendClickMenuItem(ui, "Clone Tracks...") && ui.WaitWindow("Clone Tracks") &&
               ui.Key(keysInDialog) && ui.Key("Return") && ui.WaitNoWindow("Clone Tracks") && ui.WaitIdle();
    };
    // Undone, the copies, their streams and their automation groups leave, and nothing else
    // changes; redone, they come back as they were made, in groups of the same ids.
    const auto step = [&](const char* mnemonics, const std::string& expected, const std::string& what) {
        ASSERT_TRUE(ui.OpenMenu(mnemonics) && ui.WaitIdle()) << ui.Error();
        const std::string now = saved();
        EXPECT_TRUE(SendGraphChunk(now) == SendGraphChunk(expected)) << what << ": the graph";
        EXPECT_TRUE(SendSameButFileStats(now, expected)) << what;
    };
    const auto oneStep = [&](const std::string& after, const std::string& what) {
        ASSERT_NO_FATAL_FAILURE(step("eu", before, what + " undone"));
        ASSERT_NO_FATAL_FAILURE(step("er", after, what + " redone"));
        ASSERT_NO_FATAL_FAILURE(step("eu", before, what + " undone again"));
    };
    ASSERT_TRUE(clone("alt+r Home shift+End 2")) << ui.Error() << " " << ui.WindowList();
    const std::string withSends = saved();
    ASSERT_NO_FATAL_FAILURE(oneStep(withSends, "the clone with sends"));
    ASSERT_TRUE(clone("alt+s alt+r Home shift+End 2")) << ui.Error() << " " << ui.WindowList();
    const std::string withoutSends = saved();
    ASSERT_NO_FATAL_FAILURE(oneStep(withoutSends, "the clone without sends"));
    ASSERT_EQ(ui.Quit(), 0) << ui.Error();
    const std::string bare = SendGraphChunk(before), sent = SendGraphChunk(withSends),
                      unsent = SendGraphChunk(withoutSends);
    EXPECT_TRUE(bare != unsent && unsent != sent) << "the copies' graph";
    EXPECT_GT(sent.size(), unsent.size()) << "the copies' sends are not saved";

    const std::string sendsFile = session.home.file("sends.tvp"), noSendsFile = session.home.file("nosends.tvp");
    std::ofstream(sendsFile, std::ios::binary) << withSends;
    std::ofstream(noSendsFile, std::ios::binary) << withoutSends;
    SendPlayed three, one;
    ASSERT_TRUE(SendPlayProject(session.home, sendsFile, session.home.file("sends.wav"), &three));
    ASSERT_TRUE(SendPlayProject(session.home, noSendsFile, session.home.file("nosends.wav"), &one));
    const double tonePeak = SendSoxFigure(
        talvotest::ToolOutput("sox '" + session.home.file("tone.wav") + "' -n remix 1 stats 2>&1"), "Pk lev dB");
    EXPECT_NEAR(one.left, tonePeak - 6.0, 0.2) << "the source's send alone";
    EXPECT_NEAR(one.right, tonePeak - 6.0, 0.2);
    EXPECT_NEAR(three.left, tonePeak - 6.0 + 20.0 * std::log10(3.0), 0.2) << "three sends of the tone";
    EXPECT_NEAR(three.right, tonePeak - 6.0 + 20.0 * std::log10(3.0), 0.2);
}

// The text of the dialog's control that follows the label (windows listed newest first).
std::string SendValueAfter(UiSession& ui, const std::string& label) {
    const std::vector<UiWindow> windows = ui.FindWindows("");
    for (size_t i = 1; i < windows.size(); ++i)
        if (windows[i].name == label) return windows[i - 1].name;
    return "(no " + label + ")";
}

// The checked destination of a strip's output row's menu, read with the strip maximized (which
// pushes the strips below it out of sight).
std::string SendCheckedOutputOf(UiSession& ui, const std::string& name) {
    const auto find = [&] {
        UiWindow strip;
        for (const UiWindow& w : ui.FindWindows(name))
            if (w.name == name) strip = w;
        return strip;
    };
    UiWindow strip = find();
    if (!strip) return "(no strip " + name + ")";
    const int before = strip.height;
    if (!ui.Click(strip.x + strip.width - 2 - kSendStripButton / 2, strip.y + 3 + 6) || !ui.WaitFor(name + " maximized", [&] { return (strip = find()).height > before; }) ||
        !ui.WaitIdle())
        return "(not maximized) " + ui.Error();
    return SendCheckedOutput(ui, strip);
}

// Insert Tracks from the track pane's menu offers the project's buses as the new audio tracks'
// output, the default destination first, and as a send that never goes where they play: choosing
// another output takes it out of the send list. Two audio tracks inserted playing to a bus are one
// step: undone, the project saves byte for byte as before it, redone as after it. Asked to, the
// bus is where new tracks play from then on: the next run of the dialog starts on it. The first
// new track's output row names the bus.
TEST(AudioStripSendsUi, TracksInsertedFromTheDialogPlayToTheChosenBus) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    SendToneSession session;
    ASSERT_TRUE(session.Start("insert.tvp"));
    UiSession& ui = *session.ui;
    const UiWindow strip = session.strip;
    const auto saved = [&] { return session.Saved(); };
    // A bus to play to: the tone's send makes one; the tone keeps its output.
    ASSERT_TRUE(SendInsertToNewStereoBus(ui, strip, nullptr));
    ASSERT_TRUE(ui.WaitFor("the send's row", [&] { return FindEnableBox(ui.Screenshot(), strip).Filled(); }))
        << ui.Error();
    // The tone's output, its strip maximized by the session.
    const std::string main = SendCheckedOutput(ui, strip);
    ASSERT_NE(main, "(no menu)") << ui.Error();
    const auto openDialog = [&] {
        return ui.Click(strip.x + 17, strip.y + 5) && ui.WaitIdle() && ui.Key("shift+F10") &&
               !ui.WaitMenu("Insert &Tracks...").empty() && ui.Key("t") && ui.WaitWindow("Insert Tracks") &&
               ui.WaitIdle();
    };

    // The output starts on the default destination; the send list's first entry is the bus, and
    // once the bus is the output, the send has nothing chosen. Cancelled: nothing changes.
    const std::string before = saved();
    ASSERT_TRUE(openDialog()) << ui.Error() << ui.WindowList();
    EXPECT_EQ(SendValueAfter(ui, "Audio &output:"), main);
    ASSERT_TRUE(ui.Key("alt+s Home") && ui.WaitIdle()) << ui.Error();
    const std::string bus = SendValueAfter(ui, "&Send to:");
    EXPECT_NE(bus, main);
    EXPECT_NE(bus, "");
    ASSERT_TRUE(ui.Key("alt+o Home") && ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(SendValueAfter(ui, "Audio &output:"), bus);
    EXPECT_EQ(SendValueAfter(ui, "&Send to:"), "") << "the output still offered as the send";
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("Insert Tracks") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(SendSameButFileStats(saved(), before)) << "the cancelled dialog changed the project";

    // Two audio tracks, no MIDI track, playing to the bus.
    ASSERT_TRUE(openDialog()) << ui.Error();
    ASSERT_TRUE(ui.Key("alt+a Home shift+End") && ui.Type("2") && ui.Key("alt+m Home shift+End") && ui.Type("0") &&
                ui.Key("alt+o Home") && ui.WaitIdle())
        << ui.Error();
    ASSERT_EQ(SendValueAfter(ui, "Audio &output:"), bus);
    ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("Insert Tracks") && ui.WaitWindow("Track 4") && ui.WaitIdle())
        << ui.Error() << ui.WindowList();
    const std::string after = saved();
    EXPECT_FALSE(SendSameButFileStats(after, before)) << "the insert changed nothing saved";
    ASSERT_TRUE(ui.OpenMenu("eu") && ui.WaitFor("the tracks gone", [&] { return ui.FindWindows("Track 3").empty(); }))
        << ui.Error();
    EXPECT_TRUE(SendSameButFileStats(saved(), before)) << "the insert undone does not save as before it";
    ASSERT_TRUE(ui.OpenMenu("er") && ui.WaitWindow("Track 4") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(SendSameButFileStats(saved(), after)) << "the insert redone does not save as after it";

    // The bus made the default destination: the next run starts on it.
    ASSERT_TRUE(openDialog()) << ui.Error();
    ASSERT_TRUE(ui.Key("alt+a Home shift+End") && ui.Type("1") && ui.Key("alt+o Home alt+w") && ui.WaitIdle())
        << ui.Error();
    ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("Insert Tracks") && ui.WaitWindow("Track 5") && ui.WaitIdle())
        << ui.Error() << ui.WindowList();
    ASSERT_TRUE(openDialog()) << ui.Error();
    EXPECT_EQ(SendValueAfter(ui, "Audio &output:"), bus);
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("Insert Tracks") && ui.WaitIdle()) << ui.Error();
    // The first new track's output row names the bus.
    EXPECT_EQ(SendCheckedOutputOf(ui, "Track 3"), bus);
    ASSERT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// A step run from the program on the song with its "Keys" track, the strips of one name counted
// before it and after it: undone, the project saves as before the step and redone as after it,
// byte for byte, the strips' automation groups under their first ids, Undo and Redo twice.
struct SongStep {
    std::string project;  // the file saved
    std::string counted;  // the strips' name
    std::function<int(int)> after;  // their count after the step, from the count before it
    std::function<bool(UiSession&, const talvotest::TempDir&)> run;
};
void SongStepUndoneAndRedoneSavesAsBeforeAndAfter(const SongStep& step) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    const std::string song = SendSongFile(home), project = home.file(step.project);
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start() && ui.WaitWindow("Keys") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(SendSaveAs(ui, project)) << ui.Error();
    const auto saved = [&] { return SendSaveBytes(ui, project); };
    const auto strips = [&] {
        const std::vector<UiWindow> all = ui.FindWindows(step.counted);
        return int(std::count_if(all.begin(), all.end(), [&](const UiWindow& w) { return w.name == step.counted; }));
    };
    const int was = strips(), is = step.after(was);
    ASSERT_NE(was, is);
    const std::string before = saved();
    ASSERT_TRUE(step.run(ui, home)) << ui.Error() << " " << ui.WindowList();
    ASSERT_TRUE(ui.WaitFor("the strips after the step", [&] { return strips() == is; })) << ui.WindowList();
    const std::string after = saved();
    ASSERT_FALSE(SendSameButFileStats(after, before)) << "the step changed nothing saved";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(ui.OpenMenu("eu") && ui.WaitFor("the strips before", [&] { return strips() == was; }))
            << ui.Error();
        EXPECT_TRUE(SendSameButFileStats(saved(), before)) << "the step undone";
        ASSERT_TRUE(ui.OpenMenu("er") && ui.WaitFor("the strips after", [&] { return strips() == is; }))
            << ui.Error();
        EXPECT_TRUE(SendSameButFileStats(saved(), after)) << "the step redone";
    }
    ASSERT_EQ(ui.Quit(), 0) << ui.Error();
}

// A MIDI track has no bus: its strip's controls (volume, pan, mute and the rest) join automation
// groups of the track alone. Cloned twice from Tracks > Clone Tracks: two strips more.
TEST(AudioStripSendsUi, AClonedMidiTrackUndoneAndRedoneSavesAsBeforeAndAfter) {
    SongStepUndoneAndRedoneSavesAsBeforeAndAfter(
        {"midiclone.tvp", "Keys", [](int was) { return was + 2; }, [](UiSession& ui, const talvotest::TempDir&) {
             return ui.OpenMenu("k") && SendClickMenuItem(ui, "Clone Tracks...") && ui.WaitWindow("Clone Tracks") &&
                    ui.Key("alt+r Home shift+End 2") && ui.Key("Return") && ui.WaitNoWindow("Clone Tracks") &&
                    ui.WaitIdle();
         }});
}

// The MIDI track deleted from its strip's menu in the track pane: no strip of it left.
TEST(AudioStripSendsUi, ADeletedMidiTrackUndoneAndRedoneSavesAsBeforeAndAfter) {
    SongStepUndoneAndRedoneSavesAsBeforeAndAfter(
        {"mididelete.tvp", "Keys", [](int) { return 0; }, [](UiSession& ui, const talvotest::TempDir&) {
             UiWindow strip;
             for (const UiWindow& w : ui.FindWindows("Keys"))
                 if (w.name == "Keys" && !strip) strip = w;
             return strip && ui.Click(strip.x + 17, strip.y + 5, 3) && !ui.WaitMenu("&Delete Track").empty() &&
                    ui.Key("d") && ui.WaitMenuClosed() && ui.WaitIdle();
         }});
}

// File > Import Audio of a tone with the MIDI track current: a new audio track of the tone's name.
TEST(AudioStripSendsUi, AnImportedToneUndoneAndRedoneSavesAsBeforeAndAfter) {
    TALVO_REQUIRE_COMMAND("sox");
    SongStepUndoneAndRedoneSavesAsBeforeAndAfter(
        {"import.tvp", "tone", [](int was) { return was + 1; }, [](UiSession& ui, const talvotest::TempDir& home) {
             const std::string tone = home.file("tone.wav");
             return talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 1 sine 440").Ok() &&
                    SendImportAudio(ui, tone) && ui.WaitIdle();
         }});
}

}  // namespace

namespace {

// The surround panner as the strip draws it in the pan row: the field's ring in its pen
// (COLORREF 0x00D3DF0D) and the position dot in its own (0x006EFF6E). Empty (no ring) when the
// row shows none.
struct PannerPixels {
    int ringLeft = 1 << 20, ringRight = -1, ringTop = 1 << 20, ringBottom = -1;
    double dotX = NAN, dotY = NAN;
    int dotPixels = 0;
    bool Shown() const { return ringRight >= ringLeft && dotPixels > 0; }
    double CentreX() const { return (ringLeft + ringRight) / 2.0; }
    double CentreY() const { return (ringTop + ringBottom) / 2.0; }
};
PannerPixels FindPanner(const UiScreenshot& shot, const UiWindow& s, int row) {
    PannerPixels p;
    const int top = s.y + kSendRowTop + kSendRowStep * row - 1;
    double sx = 0, sy = 0;
    for (int y = top; y < top + 17; ++y)
        for (int x = s.x; x < s.x + s.width; ++x) {
            const uint32_t c = shot.At(x, y) & 0xFFFFFF;
            if (c == 0xD3DF0D) {
                p.ringLeft = std::min(p.ringLeft, x);
                p.ringRight = std::max(p.ringRight, x);
                p.ringTop = std::min(p.ringTop, y);
                p.ringBottom = std::max(p.ringBottom, y);
            } else if (c == 0x6EFF6E) {
                sx += x;
                sy += y;
                ++p.dotPixels;
            }
        }
    if (p.dotPixels > 0) {
        p.dotX = sx / p.dotPixels;
        p.dotY = sy / p.dotPixels;
    }
    return p;
}

// Insert Send > New Surround Bus from the strip's menu; the send's panner as it shows on the
// send's controls row.
::testing::AssertionResult SendToNewSurroundBus(UiSession& ui, const UiWindow& strip, PannerPixels* at) {
    if (!(ui.Click(strip.x + 150, SendRowY(strip, kSendTrimRow), 3) && !ui.WaitMenu("Insert Send").empty() &&
          ui.Key("n") && SendClickMenuItem(ui, "New Surround Bus") && ui.WaitMenuClosed()))
        return ::testing::AssertionFailure() << ui.Error();
    if (!ui.WaitFor("the send's panner",
                    [&] { return (*at = FindPanner(ui.Screenshot(), strip, kSendControlRow)).Shown(); }))
        return ::testing::AssertionFailure() << "no send panner " << ui.Error();
    return ::testing::AssertionSuccess();
}

// The large panner opened on a send by a double click beside the send's small panner, and the
// middle of its angle slider: 70 into the first slider of the row below its target box (16 high),
// its display (232) and its format box (16), each 2 apart, inside the client area shrunk by 2 and
// 3 in.
struct LargePanner {
    UiWindow window;
    int angleX = 0, angleY = 0;
};
LargePanner OpenLargePannerBeside(UiSession& ui, const PannerPixels& at) {
    LargePanner p;
    if (!ui.DoubleClick(at.ringLeft - 4, int(at.CentreY())) || !(p.window = ui.WaitWindow("popuppanner")) || !ui.WaitIdle())
        return LargePanner{};
    p.angleX = p.window.x + 2 + 3 + 70;
    p.angleY = p.window.y + 2 + 16 + 2 + 232 + 2 + 16 + 8;
    return p;
}

// A drag from the panner's centre to the right (the pointer goes back to the press point after
// each move, so the moves add up), until the dot stands right of the centre.
::testing::AssertionResult DragPannerRight(UiSession& ui, const UiWindow& strip, int row, const PannerPixels& at) {
    const int cx = int(at.CentreX()), cy = int(at.CentreY());
    if (!ui.MouseDown(cx, cy)) return ::testing::AssertionFailure() << ui.Error();
    for (int i = 0; i < 3; ++i)
        if (!ui.MouseMove(cx + 60, cy)) return ::testing::AssertionFailure() << ui.Error();
    if (!ui.MouseUp()) return ::testing::AssertionFailure() << ui.Error();
    PannerPixels moved;
    if (!ui.WaitFor("the dot on the right", [&] {
            moved = FindPanner(ui.Screenshot(), strip, row);
            return moved.Shown() && moved.dotX > moved.CentreX() + 2.0;
        }))
        return ::testing::AssertionFailure() << "dot at " << moved.dotX << " centre " << moved.CentreX();
    return ::testing::AssertionSuccess();
}

// The items of a surround panner's menu, right-clicked at its centre: "text" with ">" for a
// popup, "*" when checked and "~" when grayed, each followed by "|" ("-|" for a separator).
std::string PannerMenuText(UiSession& ui, const PannerPixels& at) {
    std::string out;
    if (!ui.Click(int(at.CentreX()), int(at.CentreY()), 3)) return out;
    for (const talvotest::UiMenuItem& i : ui.WaitMenu("Surround &Panner..."))
        out += (i.separator ? std::string("-")
                            : i.text + (i.popup ? ">" : "") + (i.checked ? "*" : "") + (i.enabled ? "" : "~")) +
               "|";
    return out;
}

}  // namespace

// A track played into a new surround bus shows a surround panner where its pan bar was, the dot
// at the front of the field. A drag moves the dot to the left; each value the drag changed is one
// step of Edit > Undo under the panner's name, undone and redone byte for byte; a double click in
// the field puts the values back as they were. Played back to a stereo bus, the pan bar returns.
TEST(AudioStripSendsUi, ASurroundOutputGetsAPannerWhoseDragAndResetAreUndoSteps) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    SendToneSession session;
    ASSERT_TRUE(session.Start("surround.tvp"));
    UiSession& ui = *session.ui;
    const UiWindow strip = session.strip;
    const auto saved = [&] { return session.Saved(); };
    constexpr int kOutputRow = kSendOutputRow, kPanRow = 1;
    const auto choose = [&](const std::string& item) { return SendChooseOutput(ui, strip, item); };
    EXPECT_FALSE(FindPanner(ui.Screenshot(), strip, kPanRow).Shown());
    const std::string bare = saved();
    const std::string first = [&] {
        std::string now = "(no menu)";
        if (ui.DoubleClick(strip.x + 20, SendRowY(strip, kOutputRow)))
            for (const talvotest::UiMenuItem& i : ui.WaitMenu("New Surround Bus"))
                if (i.checked) now = i.text;
        ui.Key("Escape");
        ui.WaitMenuClosed();
        return now;
    }();
    ASSERT_NE(first, "(no menu)") << ui.Error();

    ASSERT_TRUE(choose("New Surround Bus")) << ui.Error();
    PannerPixels at;
    ASSERT_TRUE(ui.WaitFor("the surround panner", [&] { return (at = FindPanner(ui.Screenshot(), strip, kPanRow)).Shown(); }))
        << ui.Error();
    // The field is a circle of the row's height less 2 (12 pixels) from the row's left; the dot
    // stands at the front, on the ring's top.
    EXPECT_NEAR(at.ringRight - at.ringLeft + 1, 12, 1);
    EXPECT_NEAR(at.ringBottom - at.ringTop + 1, 12, 1);
    EXPECT_NEAR(at.dotX, at.CentreX(), 1.0);
    EXPECT_LT(at.dotY, at.CentreY() - 2.0);
    const std::string routed = saved();

    ASSERT_TRUE(DragPannerRight(ui, strip, kPanRow, at));
    const int cx = int(at.CentreX()), cy = int(at.CentreY());
    const std::string panned = saved();

    EXPECT_TRUE(SendGraphChunk(panned) == SendGraphChunk(routed)) << "the panner's values are no routing";
    EXPECT_FALSE(SendSameButFileStats(panned, routed)) << "the drag changed nothing saved";

    // Undone value by value back to the routed project, and redone to the panned one.
    int steps = 0;
    while (steps < 5 && talvotest::EditMenuText(ui, "&Undo") == "&Undo Surround Panner") {
        ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
        ++steps;
    }
    EXPECT_GE(steps, 1);
    EXPECT_LE(steps, 2) << "a drag changes the angle and the distance only";
    EXPECT_TRUE(SendSameButFileStats(saved(), routed)) << "the drag undone does not save as before it";
    EXPECT_TRUE(ui.WaitFor("the dot back at the front", [&] {
        const PannerPixels p = FindPanner(ui.Screenshot(), strip, kPanRow);
        return p.Shown() && std::fabs(p.dotX - p.CentreX()) <= 1.0;
    }));
    for (int i = 0; i < steps; ++i) {
        EXPECT_EQ(talvotest::EditMenuText(ui, "&Redo"), "&Redo Surround Panner");
        ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    }
    EXPECT_TRUE(SendSameButFileStats(saved(), panned)) << "the drag redone does not save as after it";

    // A double click inside the field: every value back to its neutral one.
    ASSERT_TRUE(ui.DoubleClick(cx, cy)) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the dot back at the front", [&] {
        const PannerPixels p = FindPanner(ui.Screenshot(), strip, kPanRow);
        return p.Shown() && std::fabs(p.dotX - p.CentreX()) <= 1.0 && p.dotY < p.CentreY() - 2.0;
    }));
    EXPECT_TRUE(SendSameButFileStats(saved(), routed)) << "the reset does not save the neutral values";
    EXPECT_EQ(talvotest::EditMenuText(ui, "&Undo"), "&Undo Surround Panner");

    // Back to the stereo destination: no panner, the pan bar again.
    ASSERT_TRUE(choose(first)) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("no panner", [&] { return !FindPanner(ui.Screenshot(), strip, kPanRow).Shown(); }));
    const std::string back = saved();
    // That choice undone: the panner again, and the project as the reset left it.
    EXPECT_EQ(talvotest::EditMenuText(ui, "&Undo"), "&Undo Track Output");
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the panner again", [&] { return FindPanner(ui.Screenshot(), strip, kPanRow).Shown(); }));
    EXPECT_TRUE(SendSameButFileStats(saved(), routed)) << "the way back undone does not save as before it";
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("no panner", [&] { return !FindPanner(ui.Screenshot(), strip, kPanRow).Shown(); }));
    EXPECT_TRUE(SendSameButFileStats(saved(), back)) << "the way back redone does not save as after it";
    // Every step undone, the first route to the surround bus last: the project as it was bare.
    for (int i = 0; i < 12; ++i) {
        const std::string next = talvotest::EditMenuText(ui, "&Undo");
        if (next != "&Undo Surround Panner" && next != "&Undo Track Output") break;
        ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    }
    EXPECT_TRUE(ui.WaitFor("no panner", [&] { return !FindPanner(ui.Screenshot(), strip, kPanRow).Shown(); }));
    EXPECT_TRUE(SendSameButFileStats(saved(), bare)) << "every step undone does not save as the bare project";
    // And every step redone: the surround bus and its output made again as they were.
    for (int i = 0; i < 12; ++i) {
        const std::string next = talvotest::EditMenuText(ui, "&Redo");
        if (next != "&Redo Surround Panner" && next != "&Redo Track Output") break;
        ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    }
    EXPECT_TRUE(SendSameButFileStats(saved(), back)) << "every step redone does not save as after the last";
    ASSERT_EQ(ui.Quit(), 0) << ui.Error();
}

// A send into a new surround bus gets a surround panner (and no pan bar) on its row. A drag of it
// is a step of Edit > Undo, undone and redone byte for byte, and a deleted send comes back by Undo
// with its panner in the groups it had: the project saves as before the delete.
// A bus strip in the track window's bus row whose output is routed to a new surround bus shows a
// surround panner in its pan row in place of the pan bar; a drag of it is saved and undone to the
// routed project; routed back to its first destination it has its pan bar again, and that route
// undone gives the panner and the routed project back.
TEST(AudioStripSendsUi, ABusStripWhoseOutputPlaysIntoASurroundBusGetsAPanner) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("crudini");
    talvotest::TempDir home;
    const std::string song = SendSongFile(home), project = home.file("bus-surround.tvp");
    ASSERT_FALSE(song.empty());
    // The bus strip's rows: volume, pan, output.
    const char* order[] = {"volume", "pan", "Output", "inputgain", "inputpan", "Interleave", "FX", "Aux"};
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(talvotest::RunTool("crudini --set '" + home.file("FENWIRTH.INI") + "' 'Bus Widgets' W" +
                                       std::to_string(i) + " " + order[i])
                        .Ok());
    constexpr int kBusPanRow = 1, kBusOutputRow = 2;
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Keys")) << ui.Error();
    const UiWindow pane = ui.WaitWindow("Buses");
    ASSERT_TRUE(pane && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.Click(pane.x + pane.width / 2, pane.y + pane.height - 6, 3) && !ui.WaitMenu("Add &Bus").empty() &&
                ui.Key("b") && ui.WaitMenuClosed())
        << ui.Error();
    const auto busStrip = [&] {
        UiWindow strip;
        for (const UiWindow& w : ui.FindWindows("Bus 1"))
            if (w.name == "Bus 1") strip = w;
        return strip;
    };
    UiWindow strip;
    ASSERT_TRUE(ui.WaitFor("the bus strip", [&] { return bool(strip = busStrip()); })) << ui.WindowList();
    const int before = strip.height;
    ASSERT_TRUE(ui.Click(strip.x + strip.width - 2 - kSendStripButton / 2, strip.y + 3 + 6)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the bus strip maximized", [&] { return (strip = busStrip()).height > before; }));
    ASSERT_TRUE(SendSaveAs(ui, project)) << ui.Error();
    const auto saved = [&] { return SendSaveBytes(ui, project); };
    const auto choose = [&](const std::string& item) {
        return ui.DoubleClick(strip.x + 20, SendRowY(strip, kBusOutputRow)) && SendClickMenuItem(ui, item) &&
               ui.WaitMenuClosed();
    };
    EXPECT_FALSE(FindPanner(ui.Screenshot(), strip, kBusPanRow).Shown());
    std::string first = "(no menu)";
    if (ui.DoubleClick(strip.x + 20, SendRowY(strip, kBusOutputRow)))
        for (const talvotest::UiMenuItem& i : ui.WaitMenu("New Surround Bus"))
            if (i.checked) first = i.text;
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();
    ASSERT_NE(first, "(no menu)") << ui.Error();

    ASSERT_TRUE(choose("New Surround Bus")) << ui.Error();
    PannerPixels at;
    ASSERT_TRUE(ui.WaitFor("the surround panner",
                           [&] { return (at = FindPanner(ui.Screenshot(), strip, kBusPanRow)).Shown(); }))
        << ui.Error();
    EXPECT_NEAR(at.ringRight - at.ringLeft + 1, 12, 1);
    EXPECT_NEAR(at.dotX, at.CentreX(), 1.0) << "the dot at the front";
    // The panner's menu is the surround menu, as on a track: its arming checked once chosen.
    const std::string menu = PannerMenuText(ui, at);
    EXPECT_EQ(menu.rfind("Surround &Panner...|-|Automation &Write Enable|Automation &Snapshot|-|&Angle>|&Focus>|W&idth>|"
                         "&LFE>|Front/&Rear>|",
                         0),
              0u)
        << menu;
    EXPECT_EQ(menu.find("Send Pan Follows"), std::string::npos) << "the output's panner is no send's";
    ASSERT_TRUE(SendClickMenuItem(ui, "Automation Write Enable") && ui.WaitMenuClosed()) << ui.Error();
    EXPECT_NE(PannerMenuText(ui, at).find("|Automation &Write Enable*|"), std::string::npos);
    ASSERT_TRUE(SendClickMenuItem(ui, "Automation Write Enable") && ui.WaitMenuClosed()) << ui.Error();
    const std::string routed = saved();
    ASSERT_TRUE(DragPannerRight(ui, strip, kBusPanRow, at));
    const std::string panned = saved();
    EXPECT_FALSE(SendSameButFileStats(panned, routed)) << "the drag changed nothing saved";
    EXPECT_TRUE(SendGraphChunk(panned) == SendGraphChunk(routed)) << "the panner's values are no routing";
    for (int i = 0; i < 5 && talvotest::EditMenuText(ui, "&Undo") == "&Undo Surround Panner"; ++i)
        ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_TRUE(SendSameButFileStats(saved(), routed)) << "the drag undone does not save as before it";

    ASSERT_TRUE(choose(first)) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the pan bar again", [&] { return !FindPanner(ui.Screenshot(), strip, kBusPanRow).Shown(); }));
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the panner again", [&] { return FindPanner(ui.Screenshot(), strip, kBusPanRow).Shown(); }));
    EXPECT_TRUE(SendSameButFileStats(saved(), routed)) << "the way back undone does not save as before it";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

TEST(AudioStripSendsUi, ASendIntoASurroundBusHasAPannerKeptOverItsDeleteAndUndo) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    SendToneSession session;
    ASSERT_TRUE(session.Start("surroundsend.tvp"));
    UiSession& ui = *session.ui;
    const UiWindow strip = session.strip;
    const auto saved = [&] { return session.Saved(); };
    PannerPixels at;
    ASSERT_TRUE(SendToNewSurroundBus(ui, strip, &at));
    // The track's own output stays stereo: its pan row has no panner.
    EXPECT_FALSE(FindPanner(ui.Screenshot(), strip, 1).Shown());
    EXPECT_NEAR(at.ringRight - at.ringLeft + 1, 12, 1);
    EXPECT_NEAR(at.dotX, at.CentreX(), 1.0);
    const std::string inserted = saved();

    ASSERT_TRUE(DragPannerRight(ui, strip, kSendControlRow, at));
    const std::string panned = saved();
    EXPECT_FALSE(SendSameButFileStats(panned, inserted)) << "the send's drag changed nothing saved";
    EXPECT_EQ(talvotest::EditMenuText(ui, "&Undo"), "&Undo Surround Panner");
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_TRUE(SendSameButFileStats(saved(), inserted)) << "the send's drag undone does not save as before it";
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    EXPECT_TRUE(SendSameButFileStats(saved(), panned)) << "the send's drag redone does not save as after it";

    // Delete Send from the send's menu, and its undo.
    ASSERT_TRUE(ui.Click(strip.x + 60, SendRowY(strip, kSendNameRow), 3)) << ui.Error();
    ASSERT_TRUE(SendClickMenuItem(ui, "Delete Send")) << ui.Error();
    ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("no panner", [&] { return !FindPanner(ui.Screenshot(), strip, kSendControlRow).Shown(); }));
    const std::string deleted = saved();
    EXPECT_EQ(talvotest::EditMenuText(ui, "&Undo"), "&Undo Delete Send");
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    PannerPixels back;
    EXPECT_TRUE(ui.WaitFor("the panner back on the right", [&] {
        back = FindPanner(ui.Screenshot(), strip, kSendControlRow);
        return back.Shown() && back.dotX > back.CentreX() + 2.0;
    }));
    EXPECT_TRUE(SendSameButFileStats(saved(), panned)) << "the send's delete undone does not save as before it";
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    EXPECT_TRUE(SendSameButFileStats(saved(), deleted)) << "the send's delete redone does not save as after it";
    ASSERT_EQ(ui.Quit(), 0) << ui.Error();
}

// A new bus rebuilds and refreshes every send row of the strips: the rows show what the graph
// holds and write nothing to the sends' automation groups, not even to one armed for writing
// while the transport plays. A send switched off, its level armed, stays shown off; the new bus (the
// track's output to a new stereo bus, chosen while playing) is the last step of the undo
// history, not a step of the send's, and undone, the project saves as before it: no envelope
// was written.
TEST(AudioStripSendsUi, ASendRowRefreshShowsTheGraphAndWritesNothing) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    SendToneSession session;
    ASSERT_TRUE(session.Start("refresh.tvp"));
    UiSession& ui = *session.ui;
    const UiWindow strip = session.strip;
    ASSERT_TRUE(SendInsertToNewStereoBus(ui, strip, nullptr));
    SendBox on;
    ASSERT_TRUE(ui.WaitFor("the send's row, on", [&] { return (on = FindEnableBox(ui.Screenshot(), strip)).Filled(); }))
        << ui.Error();
    const int boxCentre = on.left + on.width / 2, controlsY = SendRowY(strip, kSendControlRow);
    ASSERT_TRUE(ui.Click(boxCentre, controlsY)) << ui.Error();
    const auto shownOff = [&] {
        const SendBox now = FindEnableBox(ui.Screenshot(), strip);
        return now.left == on.left && !now.Filled();
    };
    ASSERT_TRUE(ui.WaitFor("the send off", shownOff)) << ui.Error();
    // The send's level bar follows the enable button (5 characters less 6) and the pre/post button
    // (6 characters); its automation armed for writing.
    const int enableRight = 2 * boxCentre - (strip.x + kSendLeft);
    const int levelX = enableRight + 6 * ((enableRight - (strip.x + kSendLeft) + 6) / 5) + 10;
    ASSERT_TRUE(ui.Click(levelX, controlsY, 3) && SendClickMenuItem(ui, "Automation Write Enable") &&
                ui.WaitMenuClosed())
        << ui.Error();
    // Played once first: what playing itself leaves in the project is in the save to compare with.
    ASSERT_TRUE(ui.OpenMenu("tp") && ui.WaitIdle() && ui.StopTransport() && ui.Key("ctrl+Home") && ui.WaitIdle())
        << ui.Error();
    const std::string before = session.Saved(), undoBefore = talvotest::EditMenuText(ui, "&Undo");

    ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();
    ASSERT_TRUE(ui.DoubleClick(strip.x + 20, SendRowY(strip, 5)) && SendClickMenuItem(ui, "New Stereo Bus") &&
                ui.WaitMenuClosed() && ui.WaitIdle())
        << ui.Error();
    // Stopped and back at the start, where the project was saved.
    ASSERT_TRUE(ui.StopTransport() && ui.Key("ctrl+Home") && ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(talvotest::EditMenuText(ui, "&Undo"), "&Undo Track Output");
    EXPECT_TRUE(shownOff()) << "the refreshed row shows the send on";
    ASSERT_TRUE(ui.OpenMenu("eu") && ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(talvotest::EditMenuText(ui, "&Undo"), undoBefore);
    EXPECT_TRUE(SendSameButFileStats(session.Saved(), before)) << "the refresh left a change behind";
    EXPECT_TRUE(shownOff());
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// A send's small panner has a menu of its own: the large panner, automation arming and snapshot
// of its parameters together (armed, the item is checked next time), its speakers, and whether
// the send's pan follows the track's. A double click beside the panner, outside its field, opens
// the large panner on that send: an angle typed there moves the send's dot off its centre to the
// side, and the track's own stereo output keeps its pan bar.
TEST(AudioStripSendsUi, ASendsPannerHasItsMenuAndADoubleClickBesideItOpensTheLargePannerOnTheSend) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    SendToneSession session;
    ASSERT_TRUE(session.Start("sendpanner.tvp"));
    UiSession& ui = *session.ui;
    const UiWindow strip = session.strip;
    PannerPixels at;
    ASSERT_TRUE(SendToNewSurroundBus(ui, strip, &at));
    EXPECT_NEAR(at.dotX, at.CentreX(), 1.0);
    const std::string first = PannerMenuText(ui, at);
    EXPECT_EQ(first.rfind("Surround &Panner...|-|Automation &Write Enable|Automation &Snapshot|-|", 0), 0u) << first;
    EXPECT_NE(first.find("|-|Send Pan Follows Track Pan"), std::string::npos) << first;
    ASSERT_TRUE(SendClickMenuItem(ui, "Automation Write Enable") && ui.WaitMenuClosed()) << ui.Error();
    const std::string armed = PannerMenuText(ui, at);
    EXPECT_EQ(armed.rfind("Surround &Panner...|-|Automation &Write Enable*|", 0), 0u) << armed;
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();
    const LargePanner panner = OpenLargePannerBeside(ui, at);
    ASSERT_TRUE(panner.window) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.DoubleClick(panner.angleX, panner.angleY) && ui.WaitWindow("0.0")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Type("-90") && ui.WaitWindow("-90") && ui.Key("Return") && ui.WaitNoWindow("-90")) << ui.Error();
    PannerPixels now;
    EXPECT_TRUE(ui.WaitFor("the send's dot to the side", [&] {
        now = FindPanner(ui.Screenshot(), strip, kSendControlRow);
        return now.Shown() && std::abs(now.dotX - now.CentreX()) > 2.0 && std::abs(now.dotY - now.CentreY()) <= 1.5;
    })) << now.dotX << "," << now.dotY << " centre " << now.CentreX() << "," << now.CentreY();
    EXPECT_FALSE(FindPanner(ui.Screenshot(), strip, 1).Shown()) << "the track's output has no panner";
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// The large panner's target steps with Page Down and Up through the strip's outputs that pan in
// surround and passes over those that do not. Over a send into a surround bus and the track's own
// output into another, Page Down takes the track's output (its angle its own) and again the send;
// with the track's output moved to a stereo bus nothing else qualifies, and Page Down and Up, and
// Ctrl with them (no other track pans), leave the target on the send, whose entry still takes
// typed values.
TEST(AudioStripSendsUi, ThePannersTargetStepsOverOutputsThatCannotPanAndStaysWhenNoneQualifies) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    SendToneSession session;
    ASSERT_TRUE(session.Start("stepping.tvp"));
    UiSession& ui = *session.ui;
    const UiWindow strip = session.strip;
    PannerPixels at;
    ASSERT_TRUE(SendToNewSurroundBus(ui, strip, &at));
    const LargePanner panner = OpenLargePannerBeside(ui, at);
    ASSERT_TRUE(panner.window) << ui.Error() << ui.WindowList();
    const int angleX = panner.angleX, angleY = panner.angleY;
    // The angle slider's typed entry, opened with the value it holds and left with Escape (the
    // keys stay with the panner).
    const auto angleIs = [&](const std::string& value) {
        const bool shown = ui.DoubleClick(angleX, angleY) && bool(ui.WaitWindow(value));
        return ui.Key("Escape") && ui.WaitNoWindow(value) && shown;
    };
    ASSERT_TRUE(ui.DoubleClick(angleX, angleY) && ui.WaitWindow("0.0") && ui.Type("-90") && ui.WaitWindow("-90") &&
                ui.Key("Return") && ui.WaitNoWindow("-90") && ui.WaitIdle())
        << ui.Error() << ui.WindowList();
    const auto routeTo = [&](const std::string& item) { return SendChooseOutput(ui, strip, item) && ui.WaitIdle(); };
    ASSERT_TRUE(routeTo("New Surround Bus")) << ui.Error();
    ASSERT_TRUE(angleIs("-90.0")) << "the send is the target " << ui.WindowList();
    ASSERT_TRUE(ui.Key("Next") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(angleIs("0.0")) << "Page Down takes the track's own output " << ui.WindowList();
    ASSERT_TRUE(ui.Key("Next") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(angleIs("-90.0")) << "and again the send " << ui.WindowList();

    ASSERT_TRUE(routeTo("New Stereo Bus")) << ui.Error();
    ASSERT_TRUE(angleIs("-90.0")) << ui.WindowList();
    for (const char* key : {"Next", "Prior", "ctrl+Next", "ctrl+Prior"}) {
        ASSERT_TRUE(ui.Key(key) && ui.WaitIdle()) << ui.Error();
        EXPECT_TRUE(angleIs("-90.0")) << key << ": the target stays on the send " << ui.WindowList();
    }
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// A bus strip's sends: Insert Send on the strip's menu gives the bus a send to another bus and its
// row below the bus's own controls; the row's level dragged to its left end is saved with the
// project and shown so when it opens again.
TEST(AudioStripSendsUi, ASendFromABusStripGetsItsRowAndItsLevelDragIsSaved) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("crudini");
    talvotest::TempDir home;
    const std::string song = SendSongFile(home), project = home.file("bus-send.tvp");
    ASSERT_FALSE(song.empty());
    // The bus strip's widgets with the send rows second, in the program's settings file: the
    // volume row, then the send's name line and its controls.
    const char* order[] = {"volume", "Aux", "pan", "inputgain", "inputpan", "Output", "Interleave", "FX"};
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(talvotest::RunTool("crudini --set '" + home.file("FENWIRTH.INI") + "' 'Bus Widgets' W" +
                                       std::to_string(i) + " " + order[i])
                        .Ok());
    constexpr int kBusSendControls = kSendRowTop + kSendRowStep * 2;
    const auto busStrip = [](UiSession& ui, const char* name) {
        UiWindow strip;
        for (const UiWindow& w : ui.FindWindows(name))
            if (w.name == name) strip = w;
        return strip;
    };
    const auto maximized = [&](UiSession& ui) {
        UiWindow strip = busStrip(ui, "Bus 1");
        const int before = strip.height;
        if (!strip || !ui.Click(strip.x + strip.width - 2 - kSendStripButton / 2, strip.y + 3 + 6)) return UiWindow{};
        ui.WaitFor("the bus strip maximized", [&] {
            strip = busStrip(ui, "Bus 1");
            return strip.height > before;
        });
        return strip;
    };
    int levelX = 0;
    std::string before, after;
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Keys")) << ui.Error();
        const UiWindow pane = ui.WaitWindow("Buses");
        ASSERT_TRUE(pane && ui.WaitIdle()) << ui.Error();
        for (const char* name : {"Bus 1", "Bus 2"}) {
            ASSERT_TRUE(ui.Click(pane.x + pane.width / 2, pane.y + pane.height - 6, 3) && !ui.WaitMenu("Add &Bus").empty() &&
                        ui.Key("b") && ui.WaitMenuClosed())
                << ui.Error();
            ASSERT_TRUE(ui.WaitWindow(name)) << ui.Error() << ui.WindowList();
        }
        const UiWindow strip = maximized(ui);
        ASSERT_TRUE(strip) << ui.Error() << ui.WindowList();
        // Before the send, that line holds the input gain bar.
        const SendBox none = FindEnableBox(ui.Screenshot(), strip, kBusSendControls);

        // The strip's menu, right of the volume bar: Insert Send > Bus 2.
        ASSERT_TRUE(ui.Click(strip.x + 150, SendRowY(strip, kSendVolumeRow), 3)) << ui.Error();
        ASSERT_FALSE(ui.WaitMenu("Insert Send").empty()) << ui.Error();
        ASSERT_TRUE(ui.Key("n")) << ui.Error();
        const auto items = ui.WaitMenu("New Stereo Bus");
        const talvotest::UiMenuItem* other = nullptr;
        for (const auto& i : items)
            if (i.text == "Bus 2") other = &i;
        ASSERT_NE(other, nullptr) << "Bus 2 is a destination of Bus 1's sends";
        ASSERT_TRUE(ui.Click((other->left + other->right) / 2, (other->top + other->bottom) / 2)) << ui.Error();
        ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();

        SendBox on;
        ASSERT_TRUE(ui.WaitFor("the bus send's row, on", [&] {
            on = FindEnableBox(ui.Screenshot(), strip, kBusSendControls);
            return on.Filled() && on.width == 8 && on.left != none.left;
        })) << ui.Error() << " box at " << on.left;
        EXPECT_EQ(on.width, 8);
        // The level bar after the enable button (5 characters less 6) and the pre/post button.
        const int enableRight = 2 * (on.left + on.width / 2) - (strip.x + kSendLeft);
        const int cw = (enableRight - (strip.x + kSendLeft) + 6) / 5;
        levelX = enableRight + 6 * cw + 10 - strip.x;
        const int y = strip.y + kBusSendControls + 7;
        // The row's frame: a rule in screen colour 69 one pixel above its bars, from the face's
        // label part (5 characters less 6 from the enable button's left) on.
        {
            const UiScreenshot shot = ui.Screenshot();
            const int label = strip.x + kSendLeft + 5 * cw - 6;
            for (int x : {label + 1, levelX + strip.x})
                EXPECT_EQ(shot.At(x, strip.y + kBusSendControls - 1) & 0xFFFFFF, 0x8A7F7Au) << "the rule at " << x - strip.x;
            EXPECT_NE(shot.At(label - 1, strip.y + kBusSendControls - 1) & 0xFFFFFF, 0x8A7F7Au) << "the label part has none";
        }
        ASSERT_TRUE(ui.Click(strip.x + levelX, y) && ui.Key("Return") && ui.WaitWindow("0.0")) << ui.Error();
        ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("0.0")) << ui.Error();
        ASSERT_TRUE(SendSaveAs(ui, project)) << ui.Error();
        before = SendFileBytes(project);

        // Dragged from inside the bar well past its left end.
        ASSERT_TRUE(ui.MouseDown(strip.x + levelX, y)) << ui.Error();
        for (int i = 0; i < 9; ++i) ASSERT_TRUE(ui.MouseMove(strip.x + levelX - 60, y)) << ui.Error();
        ASSERT_TRUE(ui.MouseUp() && ui.WaitIdle()) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("fs") && ui.WaitIdle()) << ui.Error();
        after = SendFileBytes(project);
        EXPECT_FALSE(SendSameButFileStats(after, before)) << "the dragged level changed nothing saved";
        ASSERT_EQ(ui.Quit(), 0) << ui.Error();
    }
    // Opened again: the row is there, on, and its level is at the bar's left end.
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("bus-send.tvp - Track") && ui.WaitIdle()) << ui.Error() << ui.WindowList();
    UiWindow strip = busStrip(ui, "Bus 1");
    if (FindEnableBox(ui.Screenshot(), strip, kBusSendControls).left < 0) strip = maximized(ui);
    ASSERT_TRUE(strip) << ui.WindowList();
    EXPECT_TRUE(ui.WaitFor("the reopened row, on", [&] {
        const SendBox box = FindEnableBox(ui.Screenshot(), strip, kBusSendControls);
        return box.Filled() && box.width == 8;
    })) << ui.Error();
    EXPECT_TRUE(ui.FindWindows("bus-send.tvp* - Track").empty()) << "opening the project changed it";
    ASSERT_TRUE(ui.Click(strip.x + levelX, strip.y + kBusSendControls + 7) && ui.Key("Return")) << ui.Error();
    EXPECT_TRUE(ui.WaitWindow("-INF")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("-INF")) << ui.Error();
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

namespace {

// A drag by dx from a point dy below the panner's centre (the pointer goes back to the press
// point after each move, so the moves add up), with a modifier key held when one is named. A
// press where the last one was, soon after it, would be a double click.
bool DragPannerBy(UiSession& ui, const PannerPixels& at, int dx, int dy, const std::string& modifier = "") {
    const int cx = int(at.CentreX()), cy = int(at.CentreY()) + dy;
    if (!modifier.empty() && !(ui.MouseMove(cx, cy) && ui.KeyDown(modifier))) return false;
    bool ok = ui.MouseDown(cx, cy);
    for (int i = 0; ok && i < 6; ++i) ok = ui.MouseMove(cx + dx, cy);
    ok = ui.MouseUp() && ok;
    if (!modifier.empty()) ok = ui.KeyUp(modifier) && ok;
    return ok;
}

// The items of a surround panner's parameter popup (by its mnemonic) or of that popup's gang
// submenu, as "text" with "*" when checked and "~" when grayed; empty when a menu did not open.
std::vector<std::string> PannerMenuItems(UiSession& ui, const PannerPixels& at, const std::string& keys,
                                         const std::string& waitFor) {
    std::vector<std::string> out;
    if (!ui.Click(int(at.CentreX()), int(at.CentreY()), 3) || ui.WaitMenu("Surround &Panner...").empty() || !ui.Key(keys))
        return out;
    for (const talvotest::UiMenuItem& i : ui.WaitMenu(waitFor))
        out.push_back(i.separator ? "-" : i.text + (i.checked ? "[x]" : "") + (i.enabled ? "" : "~"));
    return out;
}

bool Has(const std::vector<std::string>& items, const std::string& item) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

}  // namespace

// The menu of a send's surround panner has a popup for each of its five parameters after the
// panner's own items, each with its gang submenu. A new gang made from the first send's angle
// gang submenu is offered in the second send's, where the angle joins it: a drag of the first
// panner then moves the second one's dot as well. A drag with Ctrl held moves the first alone,
// and after it the first's angle is in the gang again.
TEST(AudioStripSendsUi, ASurroundPannersParametersJoinGangsFromItsMenuAndCtrlDragsOneAlone) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    SendToneSession session;
    ASSERT_TRUE(session.Start("gangpanners.tvp"));
    UiSession& ui = *session.ui;
    const UiWindow strip = session.strip;
    constexpr int kSecondSendControlRow = kSendControlRow + 2;
    PannerPixels first, second;
    ASSERT_TRUE(SendToNewSurroundBus(ui, strip, &first));
    ASSERT_TRUE(SendToNewSurroundBus(ui, strip, &first));
    ASSERT_TRUE(ui.WaitFor("the second send's panner", [&] {
        return (second = FindPanner(ui.Screenshot(), strip, kSecondSendControlRow)).Shown();
    })) << ui.Error();

    // The panner's own items, then the five parameters' popups.
    const std::string top = PannerMenuText(ui, first);
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();
    EXPECT_EQ(top.rfind("Surround &Panner...|-|Automation &Write Enable|Automation &Snapshot|-|&Angle>|&Focus>|W&idth>|"
                        "&LFE>|Front/&Rear>|",
                        0),
              0u)
        << top;

    // Not ganged: the angle's gang entries grayed, its gang submenu with nothing checked.
    std::vector<std::string> angle = PannerMenuItems(ui, first, "a", "Angle &Gang");
    EXPECT_TRUE(Has(angle, "&Leave Gang~") && Has(angle, "&Dissolve Gang~")) << ::testing::PrintToString(angle);
    ASSERT_TRUE(ui.Key("Escape Escape") && ui.WaitMenuClosed()) << ui.Error();
    std::vector<std::string> gangs = PannerMenuItems(ui, first, "a g", "New Gang...");
    ASSERT_FALSE(gangs.empty()) << ui.Error();
    for (const std::string& g : gangs) EXPECT_EQ(g.find("[x]"), std::string::npos) << g;
    ASSERT_TRUE(ui.Key("Return") && ui.WaitWindow("Gang Properties")) << ui.Error();
    ASSERT_TRUE(ui.Type("Pans") && ui.Key("Return") && ui.WaitNoWindow("Gang Properties")) << ui.Error();
    // The gang's item with a swatch of one colour beside it, the same in each panner's submenu.
    const auto pansSwatch = [&] {
        for (const talvotest::UiMenuItem& i : ui.WaitMenu("New Gang..."))
            if (i.text == "Pans*") return talvotest::MenuItemSwatch(ui.Screenshot(), i);
        return 0xFFFFFFFFu;
    };
    EXPECT_TRUE(Has(PannerMenuItems(ui, first, "a g", "New Gang..."), "Pans*[x]")) << "the angle is in its new gang";
    const uint32_t swatch = pansSwatch();
    EXPECT_NE(swatch, 0xFFFFFFFFu) << "no swatch of one colour";
    ASSERT_TRUE(ui.Key("Escape Escape Escape") && ui.WaitMenuClosed()) << ui.Error();
    angle = PannerMenuItems(ui, first, "a", "Angle &Gang");
    EXPECT_TRUE(Has(angle, "&Leave Gang") && Has(angle, "&Dissolve Gang")) << ::testing::PrintToString(angle);
    ASSERT_TRUE(ui.Key("Escape Escape") && ui.WaitMenuClosed()) << ui.Error();
    const std::vector<std::string> focus = PannerMenuItems(ui, first, "f", "Focus &Gang");
    EXPECT_TRUE(Has(focus, "&Leave Gang~")) << "only the angle joined: " << ::testing::PrintToString(focus);
    ASSERT_TRUE(ui.Key("Escape Escape") && ui.WaitMenuClosed()) << ui.Error();

    // The second send's angle joins the gang from its own submenu.
    ASSERT_TRUE(ui.Click(int(second.CentreX()), int(second.CentreY()), 3) && !ui.WaitMenu("Surround &Panner...").empty() &&
                ui.Key("a g"))
        << ui.Error();
    ASSERT_TRUE(SendClickMenuItem(ui, "Pans*") && ui.WaitMenuClosed()) << ui.Error();
    EXPECT_TRUE(Has(PannerMenuItems(ui, second, "a g", "New Gang..."), "Pans*[x]"));
    EXPECT_EQ(pansSwatch(), swatch);
    ASSERT_TRUE(ui.Key("Escape Escape Escape") && ui.WaitMenuClosed()) << ui.Error();

    // A drag of the first panner to the right moves both dots.
    ASSERT_TRUE(DragPannerBy(ui, first, 60, 0)) << ui.Error();
    PannerPixels a, b;
    EXPECT_TRUE(ui.WaitFor("both dots on the right", [&] {
        const UiScreenshot shot = ui.Screenshot();
        a = FindPanner(shot, strip, kSendControlRow);
        b = FindPanner(shot, strip, kSecondSendControlRow);
        return a.Shown() && b.Shown() && a.dotX > a.CentreX() + 2.0 && b.dotX > b.CentreX() + 2.0;
    })) << a.dotX << " " << b.dotX;
    // With Ctrl held the first goes to the left alone.
    ASSERT_TRUE(DragPannerBy(ui, first, -60, 4, "ctrl")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the first dot on the left, the second still on the right", [&] {
        const UiScreenshot shot = ui.Screenshot();
        a = FindPanner(shot, strip, kSendControlRow);
        b = FindPanner(shot, strip, kSecondSendControlRow);
        return a.Shown() && b.Shown() && a.dotX < a.CentreX() - 2.0 && b.dotX > b.CentreX() + 2.0;
    })) << a.dotX << " " << b.dotX << " centres " << a.CentreX() << " " << b.CentreX();
    // The drag over, the first's angle is back in the gang.
    EXPECT_TRUE(Has(PannerMenuItems(ui, first, "a g", "New Gang..."), "Pans*[x]"));
    ASSERT_TRUE(ui.Key("Escape Escape Escape") && ui.WaitMenuClosed()) << ui.Error();
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

namespace {

// The tone's track deleted from its strip's menu while Transport > Play runs, then Stop and
// Rewind: the project saves as the same delete made in a session that never played (the same
// graph, the same size), for the track alone and for the track sending to a bus of its own.
TEST(AudioStripSendsUi, ATrackDeletedWhilePlayingSavesAsTheDeleteMadeStopped) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    // The save after the delete, or a text that says what failed.
    const auto deleted = [](bool playing, bool send) -> std::string {
        talvotest::TempDir home;
        const std::string song = SendSongFile(home), project = home.file("deleted.tvp");
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        const UiWindow strip = SendStartWithTone(ui, home, project);
        if (!strip) return "(no start) " + ui.Error();
        if (send && !SendInsertToNewStereoBus(ui, strip, nullptr)) return "(no send) " + ui.Error();
        if (playing && !(ui.OpenMenu("tp") && ui.WaitIdle())) return "(no play) " + ui.Error();
        if (!(ui.Click(strip.x + 17, strip.y + 5) && ui.Click(strip.x + 17, strip.y + 5, 3) &&
              !ui.WaitMenu("&Delete Track").empty() && ui.Key("d") && ui.WaitMenuClosed() &&
              ui.WaitFor("no strip of the track", [&] { return !SendToneStrip(ui); })))
            return "(no delete) " + ui.Error();
        if (playing && !(ui.OpenMenu("tr") && ui.WaitIdle())) return "(no stop) " + ui.Error();
        const std::string bytes = SendSaveBytes(ui, project);
        return ui.Quit() == 0 ? bytes : "(no quit) " + ui.Error();
    };
    for (bool send : {false, true}) {
        SCOPED_TRACE(send ? "with a send" : "alone");
        const std::string stopped = deleted(false, send), played = deleted(true, send);
        ASSERT_EQ(stopped.rfind("(", 0), std::string::npos) << stopped;
        ASSERT_EQ(played.rfind("(", 0), std::string::npos) << played;
        EXPECT_TRUE(SendGraphChunk(played) == SendGraphChunk(stopped)) << "the graph";
        // Each session makes its own ids: the saves are alike in size, no group of the gone
        // track's bus left listed.
        EXPECT_EQ(played.size(), stopped.size());
    }
}

}  // namespace
