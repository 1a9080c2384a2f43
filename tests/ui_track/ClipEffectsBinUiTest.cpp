// A clip's effects bin as a user meets it: the clip menu's Clip Effects opens the floating bin
// ("Bin") over the clips pane; the test's gain of 0.5 inserted from the bin's menu lowers only
// that clip in the mix export, by 6.02 dB (sox, through a filter that keeps one clip's tone),
// while the other track's clip keeps its level; its bypass box brings the dry level back and
// Delete takes it out; none of it enters the undo history; the bin moves by its title row, within the pane, and closes
// when its clip leaves the project. Ctrl with Up or Down carries a plug-in to another row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <string>

#include "tests/support/PagedGainRegistry.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiReadBacks.h"
#include "tests/support/UiSession.h"
#include "tests/support/UiExport.h"

namespace {

using talvotest::UiScreenshot;
using talvotest::UiSession;
using talvotest::UiWindow;

const char kCfxGainClass[] = "{7C1E5A20-4B3D-4E8F-9A61-0D2C3B4A5E01}";
const char kCfxCategory[] = "{4F6C2A10-6E3B-4D52-8A0E-91B7C4D3E210}";
constexpr uint32_t kCfxBoxOn = 0x40c0f0, kCfxBoxOff = 0x404040;

void CfxRegisterGain(const talvotest::TempDir& home) {
    std::ofstream f(home.file("HKEY_CLASSES_ROOT.registry"));
    f << "talvo-registry 1\nkey\nkey \"CLSID\"\n"
      << "key \"CLSID\" \"" << kCfxGainClass << "\"\n"
      << "key \"CLSID\" \"" << kCfxGainClass << "\" \"InprocServer32\"\n"
      << "  \"\" sz \"" << TALVO_GAIN_FILTER << "\"\n"
      << "key \"CLSID\" \"" << kCfxCategory << "\"\n"
      << "key \"CLSID\" \"" << kCfxCategory << "\" \"Instance\"\n"
      << "key \"CLSID\" \"" << kCfxCategory << "\" \"Instance\" \"" << kCfxGainClass << "\"\n"
      << "  \"FriendlyName\" sz \"Test Gain\"\n"
      << "  \"CLSID\" sz \"" << kCfxGainClass << "\"\n";
}

std::string CfxSong(const talvotest::TempDir& home) {
    const std::string csv = home.file("song.csv"), song = home.file("song.mid");
    std::ofstream(csv) << "0, 0, Header, 1, 2, 960\n"
                          "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
                          "2, 0, Start_track\n2, 0, Title_t, \"Keys\"\n2, 0, End_track\n"
                          "0, 0, End_of_file\n";
    return talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok() ? song : std::string();
}

// The test's gain registered, the song, and high.wav, a 3 kHz tone of 3 s at -12 dB: the song's
// path, or empty when something could not be made.
std::string CfxSongWithHighTone(const talvotest::TempDir& home) {
    CfxRegisterGain(home);
    const std::string song = CfxSong(home), high = home.file("high.wav");
    return !song.empty() && talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + high + "' synth 3 sine 3000 gain -12").Ok()
               ? song
               : std::string();
}

UiWindow CfxNamed(UiSession& ui, const std::string& name) {
    UiWindow found;
    for (const UiWindow& w : ui.FindWindows(name))
        if (w.name == name) found = w;
    return found;
}

// The two tones imported on two new tracks, "low" and "high", once the song is open.
::testing::AssertionResult CfxImportTones(UiSession& ui, const std::string& low, const std::string& high) {
    if (!(ui.WaitWindow("Keys") && ui.AnswerFileDialog("fi", "Import Audio", low) &&
          ui.AnswerFileDialog("fi", "Import Audio", high)))
        return ::testing::AssertionFailure() << ui.Error();
    if (!ui.WaitFor("both tracks", [&] { return CfxNamed(ui, "low") && CfxNamed(ui, "high"); }))
        return ::testing::AssertionFailure() << ui.WindowList();
    return ::testing::AssertionSuccess();
}

// A point inside the clip of a track's row in the clips pane: the row lies beside the track's
// strip; the clip starts at the song's start.
bool CfxClipPoint(UiSession& ui, const std::string& track, int* x, int* y) {
    const UiWindow pane = CfxNamed(ui, "Tracks"), clips = CfxNamed(ui, "Clips"), strip = CfxNamed(ui, track);
    if (!pane || !clips || !strip) return false;
    *x = clips.x + 30;
    *y = clips.y + (strip.y - pane.y) + strip.height / 2;
    return true;
}

// The first run of a box colour in the bin window, on its first row: where the box is, and its
// colour (0 for none).
uint32_t CfxBox(UiSession& ui, const UiWindow& bin, int* at = nullptr) {
    const UiScreenshot shot = ui.Screenshot();
    for (int y = bin.y; y < bin.y + std::min(bin.height, 40); ++y)
        for (int x = bin.x; x < bin.x + 20; ++x) {
            const uint32_t c = shot.At(x, y) & 0xFFFFFF;
            if (c == kCfxBoxOn || c == kCfxBoxOff) {
                if (at) at[0] = x + 2, at[1] = y + 2;
                return c;
            }
        }
    return 0;
}

std::string CfxUndoEntry(UiSession& ui) {
    return talvotest::EditMenuUndoEntry(ui);
}

bool CfxPick(UiSession& ui, const std::string& item) {
    const auto menu = ui.WaitMenu(item);
    for (const auto& i : menu) {
        std::string plain;
        for (char c : i.text)
            if (c != '&') plain += c;
        if (plain == item) return ui.Click((i.left + i.right) / 2, (i.top + i.bottom) / 2);
    }
    return false;
}

// The clip menu's Clip Effects over the track's clip: its bin, or none.
UiWindow CfxOpenClipBin(UiSession& ui, const std::string& track) {
    int x = 0, y = 0;
    if (!CfxClipPoint(ui, track, &x, &y) || !ui.Click(x, y, 3) || !CfxPick(ui, "Clip Effects...") ||
        !ui.WaitMenuClosed())
        return UiWindow{};
    return ui.WaitWindow("Bin");
}

// A click on the clips pane below the tracks' rows: nothing selected, so an export renders every
// track (with a clip selected it renders that clip's range on its track only).
bool CfxSelectNothing(UiSession& ui, std::initializer_list<const char*> tracks) {
    const UiWindow pane = CfxNamed(ui, "Tracks"), clips = CfxNamed(ui, "Clips");
    if (!pane || !clips) return false;
    int bottom = 0;
    for (const char* name : tracks) {
        const UiWindow strip = CfxNamed(ui, name);
        if (!strip) return false;
        bottom = std::max(bottom, strip.y - pane.y + strip.height);
    }
    const int y = clips.y + bottom + 8;
    // Right of a bin at the clip's corner.
    return y < clips.y + clips.height - 24 && ui.Click(clips.x + 200, y) && ui.WaitIdle();
}

// The test's gain inserted from the bin's menu (Audio FX > Test Gain).
bool CfxInsertGain(UiSession& ui, const UiWindow& bin) {
    return ui.Click(bin.x + 60, bin.y + 25, 3) && CfxPick(ui, "Audio FX") && CfxPick(ui, "Test Gain") &&
           ui.WaitMenuClosed();
}

// RMS level in dB of the left side after a steep filter (sox sinc: "1000" keeps what lies above
// 1 kHz, "-1000" what lies below).
double CfxBandRms(const std::string& wav, const std::string& band) {
    const std::string v = talvotest::ToolFirstLine("sox '" + wav + "' -n remix 1 sinc " + band +
                                                   " stat 2>&1 | sed -n 's/^RMS *amplitude: *//p'");
    return v.empty() ? NAN : 20.0 * std::log10(std::stod(v));
}


// Presses at one point and moves to another in steps before letting go, the modifier (if any)
// held from before the press.
bool CfxDragWith(UiSession& ui, int x0, int y0, int x1, int y1, const std::string& modifier) {
    if (!modifier.empty() && !ui.KeyDown(modifier)) return false;
    bool ok = ui.MouseDown(x0, y0);
    for (int step = 1; ok && step <= 4; ++step) ok = ui.MouseMove(x0 + (x1 - x0) * step / 4, y0 + (y1 - y0) * step / 4);
    ok = ui.MouseUp() && ok;
    if (!modifier.empty()) ok = ui.KeyUp(modifier) && ok;
    return ok;
}

// The track strip's effects bin (the strip maximized): below a rule in the bin's colour, lines 15
// high from 1 below it; its first line's box colour, 0 without one.
struct CfxStripBin {
    int top = -1;
    int LineY(int line) const { return top + 1 + 15 * line + 7; }
};
CfxStripBin CfxFindStripBin(UiSession& ui, const UiWindow& strip) {
    const UiScreenshot shot = ui.Screenshot();
    CfxStripBin bin;
    for (int y = strip.y + 18; y < strip.y + strip.height && bin.top < 0; ++y)
        if ((shot.At(strip.x + 5, y) & 0xFFFFFF) == 0xc08040) bin.top = y;
    return bin;
}
uint32_t CfxStripBox(UiSession& ui, const UiWindow& strip, const CfxStripBin& bin) {
    const UiScreenshot shot = ui.Screenshot();
    for (int x = strip.x + 4; bin.top >= 0 && x < strip.x + strip.width; ++x) {
        const uint32_t c = shot.At(x, bin.LineY(0)) & 0xFFFFFF;
        if (c == kCfxBoxOn || c == kCfxBoxOff) return c;
    }
    return 0;
}

TEST(ClipEffectsBinUi, TheGainInAClipsBinLowersOnlyThatClipInTheExportAndTheBinGoesWithTheClip) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    CfxRegisterGain(home);
    const std::string song = CfxSong(home), low = home.file("low.wav"), high = home.file("high.wav");
    ASSERT_FALSE(song.empty());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + low + "' synth 3 sine 200 gain -12").Ok());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + high + "' synth 3 sine 3000 gain -12").Ok());
    const std::string dry = home.file("dry.wav"), wet = home.file("wet.wav"), bypassed = home.file("bypassed.wav");

    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(CfxImportTones(ui, low, high));
    ASSERT_TRUE(talvotest::ExportWave(ui, dry)) << ui.Error();
    const std::string undo = CfxUndoEntry(ui);

    UiWindow bin = CfxOpenClipBin(ui, "high");
    ASSERT_TRUE(bin) << ui.Error() << ui.WindowList();
    const UiWindow clips = CfxNamed(ui, "Clips");
    EXPECT_GE(bin.width, 130);
    EXPECT_LE(bin.width, 132);
    EXPECT_EQ(CfxBox(ui, bin), 0u) << "a clip without effects shows no box";

    // The plug-in lists from the bin's menu, the gain at its end.
    ASSERT_TRUE(CfxInsertGain(ui, bin)) << ui.Error();
    int box[2] = {0, 0};
    ASSERT_TRUE(ui.WaitFor("the gain's row, on", [&] { return CfxBox(ui, bin, box) == kCfxBoxOn; })) << ui.Error();
    EXPECT_EQ(CfxUndoEntry(ui), undo) << "the insertion is no undo step";
    ASSERT_TRUE(CfxSelectNothing(ui, {"low", "high"})) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(talvotest::ExportWave(ui, wet)) << ui.Error();

    ASSERT_TRUE(ui.Click(box[0], box[1])) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the box off", [&] { return CfxBox(ui, bin) == kCfxBoxOff; })) << ui.Error();
    EXPECT_EQ(CfxUndoEntry(ui), undo) << "the bypass is no undo step";
    ASSERT_TRUE(talvotest::ExportWave(ui, bypassed)) << ui.Error();

    // Delete on the focused row takes the plug-in out, outside the undo history too; the
    // bypassed export above stands for the dry clip.
    ASSERT_TRUE(ui.Click(bin.x + 70, box[1])) << ui.Error();
    ASSERT_TRUE(ui.Key("Delete")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the row gone", [&] { return CfxBox(ui, bin) == 0; })) << ui.Error();
    EXPECT_TRUE(CfxNamed(ui, "high")) << "Delete took the plug-in, not the track";
    EXPECT_EQ(CfxUndoEntry(ui), undo) << "the removal is no undo step";

    // Moved by its title row: by the pointer's way, and never out of the pane.
    const int fromX = bin.x, fromY = bin.y;
    ASSERT_TRUE(ui.Drag(bin.x + 70, bin.y + 6, bin.x + 70 + 40, bin.y + 6 + 20)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the bin moved", [&] {
        bin = ui.WaitWindow("Bin");
        return bin && bin.x == fromX + 40 && bin.y == fromY + 20;
    })) << bin.x << "," << bin.y << " from " << fromX << "," << fromY;
    ASSERT_TRUE(ui.Drag(bin.x + 70, bin.y + 6, clips.x - 200, clips.y - 200)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the bin at the pane's corner", [&] {
        bin = ui.WaitWindow("Bin");
        return bin && bin.x == clips.x && bin.y == clips.y;
    })) << bin.x << "," << bin.y << " pane " << clips.x << "," << clips.y;

    // The import of the clip undone: its clip leaves the project, and the bin goes with it.
    ASSERT_TRUE(ui.OpenMenu("e")) << ui.Error();
    const auto edit = ui.WaitMenu();
    ASSERT_FALSE(edit.empty());
    ASSERT_TRUE(ui.Click((edit[0].left + edit[0].right) / 2, (edit[0].top + edit[0].bottom) / 2)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the high track gone", [&] { return !CfxNamed(ui, "high"); })) << ui.WindowList();
    EXPECT_TRUE(ui.WaitNoWindow("Bin")) << ui.WindowList();
    EXPECT_TRUE(CfxNamed(ui, "low")) << "the other track stays";
    ASSERT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();

    // The high tone (above 1 kHz) is the clip with the gain; the low one is the other track's.
    const double dryHigh = CfxBandRms(dry, "1000"), dryLow = CfxBandRms(dry, "-1000");
    EXPECT_NEAR(dryHigh, dryLow, 1.0) << "two tones at one level";
    EXPECT_NEAR(CfxBandRms(wet, "1000") - dryHigh, -6.02, 0.1);
    EXPECT_NEAR(CfxBandRms(wet, "-1000") - dryLow, 0.0, 0.1) << "the other clip keeps its level";
    EXPECT_NEAR(CfxBandRms(bypassed, "1000") - dryHigh, 0.0, 0.1);
    EXPECT_NEAR(CfxBandRms(bypassed, "-1000") - dryLow, 0.0, 0.1);
}

// A track whose clip's bin holds the test's gain, cloned from Tracks > Clone Tracks with the
// dialog's defaults (events, effects): the two tones together export at the dry tone's level (two
// halves); the gain deleted from the bin of one clip leaves the other's, so the export lies
// 20*log10(1.5) dB above the dry tone (sox), where one bin shared by both clips would give both
// their whole level, 6.02 dB above.
TEST(ClipEffectsBinUi, AClonedTracksClipTakesItsOwnCopyOfTheClipsEffects) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    const std::string song = CfxSongWithHighTone(home), high = home.file("high.wav");
    ASSERT_FALSE(song.empty());
    const std::string dry = home.file("dry.wav"), both = home.file("both.wav"), one = home.file("one.wav");
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start() && ui.WaitWindow("Keys") && ui.AnswerFileDialog("fi", "Import Audio", high)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the tone's track", [&] { return bool(CfxNamed(ui, "high")); })) << ui.WindowList();
    ASSERT_TRUE(talvotest::ExportWave(ui, dry)) << ui.Error();

    UiWindow bin = CfxOpenClipBin(ui, "high");
    ASSERT_TRUE(bin) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(CfxInsertGain(ui, bin)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the gain's row, on", [&] { return CfxBox(ui, bin) == kCfxBoxOn; })) << ui.Error();
    // The bin moved by its title row to the pane's far corner, off the clips.
    const UiWindow clips = CfxNamed(ui, "Clips");
    ASSERT_TRUE(ui.Drag(bin.x + 70, bin.y + 6, clips.x + clips.width + 200, clips.y + clips.height + 200)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the bin moved", [&] {
        const UiWindow moved = ui.WaitWindow("Bin");
        return moved && moved.x > clips.x + 100;
    })) << ui.WindowList();
    const UiWindow source = CfxNamed(ui, "high");
    ASSERT_TRUE(ui.Click(source.x + 17, source.y + 5) && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("k") && CfxPick(ui, "Clone Tracks...") && ui.WaitWindow("Clone Tracks") && ui.WaitIdle() &&
                ui.Key("Return") && ui.WaitNoWindow("Clone Tracks") && ui.WaitIdle())
        << ui.Error() << ui.WindowList();
    const auto strips = [&] {
        const std::vector<UiWindow> all = ui.FindWindows("high");
        return std::count_if(all.begin(), all.end(), [](const UiWindow& w) { return w.name == "high"; });
    };
    ASSERT_TRUE(ui.WaitFor("the copy's strip", [&] { return strips() == 2; })) << ui.WindowList();
    ASSERT_TRUE(CfxSelectNothing(ui, {"high"})) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(talvotest::ExportWave(ui, both)) << ui.Error();

    // The bin of the lower clip, its gain deleted.
    bin = CfxOpenClipBin(ui, "high");
    ASSERT_TRUE(bin) << ui.Error() << ui.WindowList();
    int box[2] = {0, 0};
    ASSERT_TRUE(ui.WaitFor("the copied gain's row", [&] { return CfxBox(ui, bin, box) == kCfxBoxOn; })) << ui.Error();
    ASSERT_TRUE(ui.Click(bin.x + 70, box[1]) && ui.Key("Delete")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the row gone", [&] { return CfxBox(ui, bin) == 0; })) << ui.Error();
    ASSERT_TRUE(CfxSelectNothing(ui, {"high"})) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(talvotest::ExportWave(ui, one)) << ui.Error();
    ASSERT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();

    const double dryHigh = CfxBandRms(dry, "1000");
    EXPECT_NEAR(CfxBandRms(both, "1000") - dryHigh, 0.0, 0.1) << "two clips at half their level";
    EXPECT_NEAR(CfxBandRms(one, "1000") - dryHigh, 20.0 * std::log10(1.5), 0.1) << "one clip kept its gain";
}

// A Ctrl drag of the clip bin's gain onto the track strip's bin copies it (the clip keeps its
// own): the high tone is exported 12.04 dB down, through both; a plain drag of the strip's gain
// back onto the clip's bin moves it: the strip's bin empties, the clip's holds two, and the tone
// is still 12.04 dB down. The other track's tone keeps its level throughout.
TEST(ClipEffectsBinUi, PlugInsAreCopiedAndMovedBetweenAClipsBinAndItsTracksBin) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    CfxRegisterGain(home);
    const std::string song = CfxSong(home), low = home.file("low.wav"), high = home.file("high.wav");
    ASSERT_FALSE(song.empty());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + low + "' synth 3 sine 200 gain -12").Ok());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + high + "' synth 3 sine 3000 gain -12").Ok());
    const std::string dry = home.file("dry.wav"), copied = home.file("copied.wav"), moved = home.file("moved.wav");

    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(CfxImportTones(ui, low, high));
    ASSERT_TRUE(talvotest::ExportWave(ui, dry)) << ui.Error();
    UiWindow bin = CfxOpenClipBin(ui, "high");
    ASSERT_TRUE(bin) << ui.Error() << ui.WindowList();
    // Out of the strip's way: the bin is dragged by its title to the pane's right.
    const UiWindow clips = CfxNamed(ui, "Clips");
    ASSERT_TRUE(ui.Drag(bin.x + 70, bin.y + 6, clips.x + clips.width - 80, bin.y + 6)) << ui.Error();
    bin = ui.WaitWindow("Bin");
    ASSERT_TRUE(CfxSelectNothing(ui, {"low", "high"})) << ui.Error() << ui.WindowList();
    // The strip maximized, its bin shown.
    UiWindow strip = CfxNamed(ui, "high");
    const int before = strip.height;
    ASSERT_TRUE(ui.Click(strip.x + strip.width - 2 - 8, strip.y + 3 + 6)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the strip maximized", [&] {
        strip = CfxNamed(ui, "high");
        return strip.height > before;
    })) << ui.Error();
    CfxStripBin stripBin;
    ASSERT_TRUE(ui.WaitFor("the strip's bin", [&] {
        stripBin = CfxFindStripBin(ui, strip);
        return stripBin.top >= 0;
    })) << ui.Error();

    bin = ui.WaitWindow("Bin");
    ASSERT_TRUE(bin) << ui.WindowList();
    ASSERT_TRUE(CfxInsertGain(ui, bin)) << ui.Error();
    int box[2] = {0, 0};
    ASSERT_TRUE(ui.WaitFor("the gain in the clip's bin", [&] { return CfxBox(ui, bin, box) == kCfxBoxOn; }))
        << ui.Error();

    ASSERT_TRUE(CfxDragWith(ui, bin.x + 70, box[1], strip.x + 60, stripBin.LineY(0), "ctrl")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the copy in the strip's bin",
                           [&] { return CfxStripBox(ui, strip, stripBin) == kCfxBoxOn; }))
        << ui.Error();
    EXPECT_EQ(CfxBox(ui, bin), kCfxBoxOn) << "the clip keeps its gain";
    ASSERT_TRUE(talvotest::ExportWave(ui, copied)) << ui.Error();

    // The strip's line dragged below the clip bin's row: a move to the clip bin's end.
    ASSERT_TRUE(CfxDragWith(ui, strip.x + 60, stripBin.LineY(0), bin.x + 70, box[1] + 16, "")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the strip's bin empty", [&] { return CfxStripBox(ui, strip, stripBin) == 0; }))
        << ui.Error();
    const UiScreenshot shot = ui.Screenshot();
    EXPECT_EQ(shot.At(box[0], box[1] + 16) & 0xFFFFFF, kCfxBoxOn) << "the clip's bin holds a second gain";
    ASSERT_TRUE(talvotest::ExportWave(ui, moved)) << ui.Error();
    ASSERT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();

    const double dryHigh = CfxBandRms(dry, "1000"), dryLow = CfxBandRms(dry, "-1000");
    EXPECT_NEAR(CfxBandRms(copied, "1000") - dryHigh, -12.04, 0.15);
    EXPECT_NEAR(CfxBandRms(moved, "1000") - dryHigh, -12.04, 0.15);
    EXPECT_NEAR(CfxBandRms(copied, "-1000") - dryLow, 0.0, 0.1);
    EXPECT_NEAR(CfxBandRms(moved, "-1000") - dryLow, 0.0, 0.1);
}

// The clip's title as the user sees it: once its bin holds a plug-in, the effects badge (an 11-pixel
// disc on a clear ground) stands 5 pixels right of the clip's left edge and 3 below its row's top;
// a bypassed bin shows the badge's grey face; a click on the badge opens the bin at the clip's
// top-left corner; a muted clip shows its mark (a cross on a red lamp) after the badge, under the
// clip's mute shade.
// The selected clip's shade lies under both.
TEST(ClipEffectsBinUi, AClipWithEffectsShowsItsBadgeWhichOpensItsBin) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    const std::string song = CfxSongWithHighTone(home), high = home.file("high.wav");
    ASSERT_FALSE(song.empty());
    // The pictures' colours (red in the low byte, as the screenshot gives them).
    constexpr uint32_t kBadge = 0x68d048, kBadgeBypassed = 0x9c948c, kMutedMark = 0x4848e0, kMutedInk = 0x201c1a;

    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Keys")) << ui.Error();
    ASSERT_TRUE(ui.AnswerFileDialog("fi", "Import Audio", high)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the track", [&] { return bool(CfxNamed(ui, "high")); })) << ui.WindowList();
    const UiWindow pane = CfxNamed(ui, "Tracks"), clips = CfxNamed(ui, "Clips"), strip = CfxNamed(ui, "high");
    // The clip starts at time 0, at the pane's left edge; its row's top beside the strip's.
    const int left = clips.x, top = clips.y + (strip.y - pane.y);
    auto pixel = [&](int dx, int dy) { return ui.PixelAt(left + dx, top + dy) & 0xFFFFFF; };
    // The import leaves the clip selected: its title lies under the selection's shade of colour 92
    // (black here) at alpha 35.
    auto selected = [](uint32_t c) {
        uint32_t out = 0;
        for (int shift = 0; shift <= 16; shift += 8)
            out |= uint32_t(double((c >> shift) & 0xFF) * 220.0 / 255.0 + 0.5) << shift;
        return out;
    };
    auto near = [](uint32_t a, uint32_t b) {
        for (int shift = 0; shift <= 16; shift += 8)
            if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 2) return false;
        return true;
    };
    // The badge's centre and, outside its disc, its picture's corner.
    const int cx = 5 + 5, cy = 3 + 5;
    EXPECT_FALSE(near(pixel(cx, cy), selected(kBadge))) << "a clip without effects has no badge";

    UiWindow bin = CfxOpenClipBin(ui, "high");
    ASSERT_TRUE(bin) << ui.Error() << ui.WindowList();
    // Away from the clip's corner, so that the badge shows.
    ASSERT_TRUE(ui.Drag(bin.x + 70, bin.y + 6, clips.x + clips.width - 80, bin.y + 6)) << ui.Error();
    bin = ui.WaitWindow("Bin");
    ASSERT_TRUE(CfxInsertGain(ui, bin)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the gain's row", [&] { return CfxBox(ui, bin) == kCfxBoxOn; })) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the badge", [&] { return near(pixel(cx, cy), selected(kBadge)); }))
        << std::hex << pixel(cx, cy);
    EXPECT_FALSE(near(pixel(5, 3), selected(kBadge))) << "the picture's corner is clear";

    ASSERT_TRUE(ui.Click(bin.x + 60, bin.y + 25, 3)) << ui.Error();
    ASSERT_TRUE(CfxPick(ui, "Bypass Bin")) << ui.Error();
    ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the bypassed face", [&] { return near(pixel(cx, cy), selected(kBadgeBypassed)); }))
        << std::hex << pixel(cx, cy);
    ASSERT_TRUE(ui.Click(bin.x + 60, bin.y + 25, 3)) << ui.Error();
    ASSERT_TRUE(CfxPick(ui, "Bypass Bin")) << ui.Error();
    ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the plain face again", [&] { return near(pixel(cx, cy), selected(kBadge)); }))
        << std::hex << pixel(cx, cy);

    // Closed by its box, the bin comes back from a click on the badge, at the clip's corner.
    ASSERT_TRUE(ui.Click(bin.x + 5, bin.y + 5)) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Bin")) << ui.WindowList();
    // A slow click: the bin opens under the pointer at the press, and the button-up that follows
    // lands on its close box without closing it (its menu still opens after).
    ASSERT_TRUE(ui.MouseDown(left + cx, top + cy)) << ui.Error();
    bin = ui.WaitWindow("Bin");
    ASSERT_TRUE(bin) << ui.WindowList();
    ASSERT_TRUE(ui.MouseUp()) << ui.Error();
    EXPECT_EQ(bin.x, left);
    EXPECT_EQ(bin.y, top);
    ASSERT_TRUE(ui.Click(bin.x + 60, bin.y + 25, 3)) << ui.Error();
    ASSERT_FALSE(ui.WaitMenu("Bypass Bin").empty()) << "the bin closed on the stray button-up";
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
    ASSERT_TRUE(ui.Click(bin.x + 5, bin.y + 5)) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Bin")) << ui.WindowList();

    // Muted: the mark's disc of 9 follows the badge (its centre 16 + 4 in, 1 + 4 down), and the
    // mute shade of grey 100 at alpha 100 lies over the title.
    int x = 0, y = 0;
    ASSERT_TRUE(CfxClipPoint(ui, "high", &x, &y)) << ui.WindowList();
    ASSERT_TRUE(ui.Click(x, y, 3)) << ui.Error();
    ASSERT_TRUE(CfxPick(ui, "Clip Mute")) << ui.Error();
    ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
    auto shaded = [](uint32_t c) {
        uint32_t out = 0;
        for (int shift = 0; shift <= 16; shift += 8) {
            const double v = double((c >> shift) & 0xFF) * 155.0 / 255.0 + 100.0 * 100.0 / 255.0;
            out |= uint32_t(v + 0.5) << shift;
        }
        return out;
    };
    // The mark: its lamp above the cross, the cross's ink in its middle.
    EXPECT_TRUE(ui.WaitFor("the muted mark", [&] {
        return near(pixel(20, 3), shaded(selected(kMutedMark))) && near(pixel(20, 6), shaded(selected(kMutedInk)));
    })) << std::hex << pixel(20, 3) << " for " << shaded(selected(kMutedMark)) << ", " << pixel(20, 6) << " for "
        << shaded(selected(kMutedInk));
    EXPECT_TRUE(near(pixel(cx, cy), shaded(selected(kBadge)))) << std::hex << pixel(cx, cy);
    ASSERT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// The clip's properties show its effects bin too, without a title row: the gain the floating bin
// put in is there; Delete there takes it out of the clip's one chain, and the floating bin over
// the same clip follows at once; a gain inserted through the floating bin afterwards lands in
// the chain the dialog's bin left and is heard on that clip only. The dialog's bin edits enter no
// undo step and stay when the dialog is cancelled.
TEST(ClipEffectsBinUi, TheClipsPropertiesShowItsBinAndTheFloatingBinFollowsItsEdits) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    CfxRegisterGain(home);
    const std::string song = CfxSong(home), low = home.file("low.wav"), high = home.file("high.wav");
    ASSERT_FALSE(song.empty());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + low + "' synth 3 sine 200 gain -12").Ok());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + high + "' synth 3 sine 3000 gain -12").Ok());
    const std::string dry = home.file("dry.wav"), wet = home.file("wet.wav");

    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(CfxImportTones(ui, low, high));
    ASSERT_TRUE(talvotest::ExportWave(ui, dry)) << ui.Error();
    const std::string undo = CfxUndoEntry(ui);
    UiWindow floating = CfxOpenClipBin(ui, "high");
    ASSERT_TRUE(floating) << ui.Error() << ui.WindowList();
    // Out of the clip's way: the bin is dragged by its title to the pane's right.
    const UiWindow clips = CfxNamed(ui, "Clips");
    ASSERT_TRUE(ui.Drag(floating.x + 70, floating.y + 6, clips.x + clips.width - 80, floating.y + 6)) << ui.Error();
    floating = ui.WaitWindow("Bin");
    ASSERT_TRUE(CfxInsertGain(ui, floating)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the gain in the floating bin", [&] { return CfxBox(ui, floating) == kCfxBoxOn; }))
        << ui.Error();

    int x = 0, y = 0;
    ASSERT_TRUE(CfxClipPoint(ui, "high", &x, &y) && ui.Click(x, y, 3) && CfxPick(ui, "Clip Properties...") &&
                ui.WaitMenuClosed())
        << ui.Error();
    const UiWindow dialog = ui.WaitWindow("Clip Properties");
    ASSERT_TRUE(dialog) << ui.WindowList();
    UiWindow embedded;
    ASSERT_TRUE(ui.WaitFor("the dialog's bin", [&] {
        for (const UiWindow& w : ui.FindWindows("Bin"))
            if (w.name == "Bin" && w.x >= dialog.x && w.x < dialog.x + dialog.width && w.y >= dialog.y &&
                w.y < dialog.y + dialog.height)
                embedded = w;
        return bool(embedded);
    })) << ui.WindowList();
    int box[2] = {0, 0};
    ASSERT_TRUE(ui.WaitFor("the gain in the dialog's bin", [&] { return CfxBox(ui, embedded, box) == kCfxBoxOn; }))
        << ui.Error();
    EXPECT_LT(box[1] - embedded.y, 15) << "no title row: the first row at the bin's top";

    ASSERT_TRUE(ui.Click(embedded.x + 70, box[1]) && ui.Key("Delete")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the row gone from the dialog's bin", [&] { return CfxBox(ui, embedded) == 0; }))
        << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the floating bin follows", [&] { return CfxBox(ui, floating) == 0; })) << ui.Error();
    const UiWindow cancel = CfxNamed(ui, "Cancel");
    ASSERT_TRUE(cancel) << ui.WindowList();
    ASSERT_TRUE(ui.Click(cancel.x + cancel.width / 2, cancel.y + cancel.height / 2)) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Clip Properties")) << ui.WindowList();
    EXPECT_EQ(CfxBox(ui, floating), 0u) << "the cancelled dialog's removal stays";
    EXPECT_EQ(CfxUndoEntry(ui), undo) << "the bins' edits are no undo steps";

    // The floating bin inserts into the chain as the dialog's bin left it.
    ASSERT_TRUE(CfxInsertGain(ui, floating)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the gain again", [&] { return CfxBox(ui, floating) == kCfxBoxOn; })) << ui.Error();
    ASSERT_TRUE(CfxSelectNothing(ui, {"low", "high"})) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(talvotest::ExportWave(ui, wet)) << ui.Error();
    ASSERT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();

    const double dryHigh = CfxBandRms(dry, "1000"), dryLow = CfxBandRms(dry, "-1000");
    EXPECT_NEAR(CfxBandRms(wet, "1000") - dryHigh, -6.02, 0.1) << "one gain on the clip";
    EXPECT_NEAR(CfxBandRms(wet, "-1000") - dryLow, 0.0, 0.1) << "the other clip keeps its level";
}


// A double click on the gain's row in a clip's bin opens the gain's page; its slider clicked to
// the end (a page of the range at a time) takes the clip's gain from 0.5 to 1, and the export
// has the clip's tone at its dry level where it lay 6.02 dB under it (sox).
TEST(ClipEffectsBinUi, ADoubleClickOnAClipBinsRowOpensThePlugInsPageThatSetsTheClipsGain) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    talvotest::WritePagedGainRegistry(home.file("HKEY_CLASSES_ROOT.registry"), TALVO_GAIN_FILTER);
    const std::string song = CfxSong(home), low = home.file("low.wav"), high = home.file("high.wav");
    ASSERT_FALSE(song.empty());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + low + "' synth 3 sine 200 gain -12").Ok());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + high + "' synth 3 sine 3000 gain -12").Ok());
    const std::string half = home.file("half.wav"), full = home.file("full.wav");

    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(CfxImportTones(ui, low, high));
    const UiWindow bin = CfxOpenClipBin(ui, "high");
    ASSERT_TRUE(bin) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Click(bin.x + 60, bin.y + 25, 3) && CfxPick(ui, "Audio FX") && CfxPick(ui, "Paged Gain") &&
                ui.WaitMenuClosed())
        << ui.Error();
    int box[2] = {0, 0};
    ASSERT_TRUE(ui.WaitFor("the gain's row", [&] { return CfxBox(ui, bin, box) == kCfxBoxOn; })) << ui.Error();
    ASSERT_TRUE(CfxSelectNothing(ui, {"low", "high"})) << ui.Error();
    ASSERT_TRUE(talvotest::ExportWave(ui, half)) << ui.Error();

    ASSERT_TRUE(ui.DoubleClick(bin.x + 70, box[1])) << ui.Error();
    const UiWindow slider = ui.WaitWindow("Gain level");
    ASSERT_TRUE(slider) << ui.WindowList();
    EXPECT_TRUE(ui.WaitTopWindow("Paged Gain")) << "the frame named after the plug-in " << ui.WindowList();
    const auto shows = [&](const std::string& value) {
        for (const UiWindow& w : ui.FindWindows(value))
            if (w.name == value && w.x > slider.x && std::abs(w.y - slider.y) < slider.height) return true;
        return false;
    };
    EXPECT_TRUE(shows("50")) << ui.WindowList();
    for (int i = 0; i < 20 && !shows("100"); ++i) ASSERT_TRUE(ui.Click(slider.x + slider.width - 3, slider.CentreY()) && ui.WaitIdle());
    ASSERT_TRUE(shows("100")) << ui.WindowList();
    ASSERT_TRUE(CfxSelectNothing(ui, {"low", "high"})) << ui.Error();
    ASSERT_TRUE(talvotest::ExportWave(ui, full)) << ui.Error();
    ASSERT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();

    EXPECT_NEAR(CfxBandRms(half, "1000") - CfxBandRms(half, "-1000"), -6.02, 0.1) << "the gain's 0.5";
    EXPECT_NEAR(CfxBandRms(full, "1000") - CfxBandRms(full, "-1000"), 0.0, 0.1) << "the slider's 1";
}

// The box colour on a row of the bin (0 for none): rows 16 high under the title row.
uint32_t CfxRowBox(UiSession& ui, const UiWindow& bin, int row) {
    const UiScreenshot shot = ui.Screenshot();
    for (int y = bin.y + 1 + 16 + 16 * row; y < bin.y + 1 + 32 + 16 * row; ++y)
        for (int x = bin.x; x < bin.x + 20; ++x) {
            const uint32_t c = shot.At(x, y) & 0xFFFFFF;
            if (c == kCfxBoxOn || c == kCfxBoxOff) return c;
        }
    return 0;
}

// Two gains in the clip's bin, the second bypassed: Ctrl+Up on it puts it first, Ctrl+Down back;
// the order is the chain's (the second row's box follows it), no undo step comes of it, and the
// clip is heard through the one gain on, at half, either way.
TEST(ClipEffectsBinUi, CtrlWithAnArrowKeyCarriesAPlugInToAnotherRow) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    const std::string song = CfxSongWithHighTone(home), high = home.file("high.wav");
    ASSERT_FALSE(song.empty());
    const std::string dry = home.file("dry.wav"), moved = home.file("moved.wav");
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start() && ui.WaitWindow("Keys") && ui.AnswerFileDialog("fi", "Import Audio", high)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the tone's track", [&] { return bool(CfxNamed(ui, "high")); })) << ui.WindowList();
    ASSERT_TRUE(talvotest::ExportWave(ui, dry)) << ui.Error();
    const std::string undo = CfxUndoEntry(ui);
    UiWindow bin = CfxOpenClipBin(ui, "high");
    ASSERT_TRUE(bin && CfxInsertGain(ui, bin) && CfxInsertGain(ui, bin)) << ui.Error();
    auto rows = [&](uint32_t first, uint32_t second) {
        return ui.WaitFor("the rows' boxes", [&] { return CfxRowBox(ui, bin, 0) == first && CfxRowBox(ui, bin, 1) == second; });
    };
    ASSERT_TRUE(rows(kCfxBoxOn, kCfxBoxOn)) << ui.Error();
    int box[2] = {0, 0};
    ASSERT_EQ(CfxBox(ui, bin, box), kCfxBoxOn);
    ASSERT_TRUE(ui.Click(box[0], box[1] + 16) && rows(kCfxBoxOn, kCfxBoxOff)) << ui.Error();
    ASSERT_TRUE(ui.Click(bin.x + 70, box[1] + 16) && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.KeyDown("ctrl") && ui.Key("Up") && ui.KeyUp("ctrl") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(rows(kCfxBoxOff, kCfxBoxOn)) << "not carried up";
    ASSERT_TRUE(ui.KeyDown("ctrl") && ui.Key("Down") && ui.KeyUp("ctrl") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(rows(kCfxBoxOn, kCfxBoxOff)) << "not carried back";
    ASSERT_TRUE(ui.KeyDown("ctrl") && ui.Key("Up") && ui.KeyUp("ctrl") && rows(kCfxBoxOff, kCfxBoxOn)) << ui.Error();
    EXPECT_EQ(CfxUndoEntry(ui), undo) << "a move is no undo step";
    ASSERT_TRUE(CfxSelectNothing(ui, {"high"}) && talvotest::ExportWave(ui, moved)) << ui.Error();
    ASSERT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
    EXPECT_NEAR(CfxBandRms(moved, "1000") - CfxBandRms(dry, "1000"), -6.02, 0.1) << "not through one gain";
}

}  // namespace
