// An audio track strip's effects bin in the track view as a user meets it: below the strip's
// rows, its menu (a right click on it) offers the registered audio plug-ins; the test's gain of
// 0.5 inserted there lowers what the track plays by 6.02 dB (sox), its bypass box brings the dry
// level back and Delete takes it out, none of it entering the undo history; the saved projects
// open with the bin as it was saved.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/ProjectSaves.h"
#include "tests/support/PagedGainRegistry.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiExport.h"
#include "tests/support/UiReadBacks.h"
#include "tests/support/UiSession.h"
#include "tests/support/UiStripBin.h"
#include "tests/ui_track/ClipsUiSaves.h"

namespace {

using talvotest::UiScreenshot;
using talvotest::UiSession;
using talvotest::UiWindow;

const char kTvfxGainClass[] = "{7C1E5A20-4B3D-4E8F-9A61-0D2C3B4A5E01}";
const char kTvfxCategory[] = "{4F6C2A10-6E3B-4D52-8A0E-91B7C4D3E210}";

void TvfxRegisterGain(const talvotest::TempDir& home) {
    std::ofstream f(home.file("HKEY_CLASSES_ROOT.registry"));
    f << "talvo-registry 1\nkey\nkey \"CLSID\"\n"
      << "key \"CLSID\" \"" << kTvfxGainClass << "\"\n"
      << "key \"CLSID\" \"" << kTvfxGainClass << "\" \"InprocServer32\"\n"
      << "  \"\" sz \"" << TALVO_GAIN_FILTER << "\"\n"
      << "key \"CLSID\" \"" << kTvfxCategory << "\"\n"
      << "key \"CLSID\" \"" << kTvfxCategory << "\" \"Instance\"\n"
      << "key \"CLSID\" \"" << kTvfxCategory << "\" \"Instance\" \"" << kTvfxGainClass << "\"\n"
      << "  \"FriendlyName\" sz \"Test Gain\"\n"
      << "  \"CLSID\" sz \"" << kTvfxGainClass << "\"\n";
}

std::string TvfxSong(const talvotest::TempDir& home) {
    const std::string csv = home.file("song.csv"), song = home.file("song.mid");
    std::ofstream(csv) << "0, 0, Header, 1, 2, 960\n"
                          "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
                          "2, 0, Start_track\n2, 0, Title_t, \"Keys\"\n2, 0, End_track\n"
                          "0, 0, End_of_file\n";
    return talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok() ? song : std::string();
}

// The machine's LV2 amplifier bundle (swh-lv2) alone in a home of its own, on LV2_PATH while this
// lives (the whole of swh makes a list longer than the screen); the song and the 1 kHz tone at
// -12 dB a test opens.
struct TvfxAmplifierHome {
    talvotest::TempDir home;
    std::string song, tone = home.file("tone.wav");
    bool ok = false;
    explicit TvfxAmplifierHome(const std::string& bundle = "amp-swh.lv2") {
        const std::string folder = home.file("lv2");
        ok = talvotest::RunTool("mkdir -p '" + folder + "' && cp -r /usr/lib/lv2/" + bundle + " '" + folder + "/'").Ok();
        setenv("LV2_PATH", folder.c_str(), 1);
        song = TvfxSong(home);
        ok = ok && !song.empty() &&
             talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 4 sine 1000 gain -12").Ok();
    }
    ~TvfxAmplifierHome() { unsetenv("LV2_PATH"); }
};

UiWindow TvfxImportTone(UiSession& ui, const std::string& tone) {
    if (!(ui.OpenMenu("fi") && ui.WaitWindow("Import Audio") && ui.Key("alt+y") && ui.WaitIdle() && ui.Key("alt+n") &&
          ui.Key("Home shift+End") && ui.Type(tone) && ui.Key("Return") && ui.WaitNoWindow("Import Audio")))
        return UiWindow{};
    return talvotest::MaximizeStrip(ui, "tone");
}

uint32_t TvfxBox(UiSession& ui, const talvotest::StripBin& bin) {
    return bin.boxX < 0 ? 0 : ui.PixelAt(bin.boxX, bin.LineY(0)) & 0xFFFFFF;
}

// The strip's empty bin once drawn, the plug-in of that name inserted from its menu (Audio FX),
// until its line shows its box on.
::testing::AssertionResult TvfxInsertIntoEmptyBin(UiSession& ui, const UiWindow& strip, const std::string& name,
                                                  talvotest::StripBin* bin) {
    if (!ui.WaitFor("the bin drawn", [&] {
            *bin = talvotest::FindStripBin(ui, strip);
            return bin->top >= 0;
        }))
        return ::testing::AssertionFailure() << ui.Error();
    if (!(ui.Click(strip.x + 60, bin->LineY(1), 3) && talvotest::PickMenuItem(ui, "Audio FX") &&
          talvotest::PickMenuItem(ui, name) && ui.WaitMenuClosed()))
        return ::testing::AssertionFailure() << ui.Error();
    if (!ui.WaitFor(name + " in the bin", [&] {
            *bin = talvotest::FindStripBin(ui, strip);
            return TvfxBox(ui, *bin) == talvotest::kStripBinBoxOn;
        }))
        return ::testing::AssertionFailure() << ui.Error();
    return ::testing::AssertionSuccess();
}

std::string TvfxUndoEntry(UiSession& ui) {
    return talvotest::EditMenuUndoEntry(ui);
}

bool TvfxSaveAs(UiSession& ui, const std::string& path) {
    return ui.AnswerFileDialog("fa", "Save As", path);
}

off_t TvfxFileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

struct timespec TvfxModified(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mtim : timespec{};
}

double TvfxPeak(const std::string& wav) {
    const std::string text = talvotest::ToolOutput("sox '" + wav + "' -n remix 1 stats 2>&1");
    const auto at = text.find("Pk lev dB");
    if (at == std::string::npos) return NAN;
    try {
        return std::stod(text.substr(at + 9));
    } catch (...) {
        return -INFINITY;
    }
}

// A saved project played from its start: its peak, and the bin's first box as reopened.
::testing::AssertionResult TvfxPlay(const talvotest::TempDir& home, const std::string& project, const std::string& out,
                                    double* peak, uint32_t* box) {
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {project});
    ui.SetEnvironment("TALVO_WAVE_OUT", out);
    const std::string name = project.substr(project.rfind('/') + 1);
    if (!(ui.Start() && ui.WaitWindow(name) && ui.WaitIdle()))
        return ::testing::AssertionFailure() << ui.Error() << " " << ui.WindowList();
    const UiWindow strip = talvotest::StripNamed(ui, "tone");
    talvotest::StripBin bin;
    ui.WaitFor("the bin drawn", [&] {
        bin = talvotest::FindStripBin(ui, strip);
        return bin.top >= 0;
    });
    *box = TvfxBox(ui, bin);
    std::ifstream f(out, std::ios::binary);
    unsigned char b[34] = {};
    f.read(reinterpret_cast<char*>(b), sizeof b);
    const long rate = long(b[28] | (b[29] << 8) | (b[30] << 16) | (long(b[31]) << 24));
    const off_t start = TvfxFileSize(out);
    if (rate <= 0 || start <= 0) return ::testing::AssertionFailure() << "no output";
    if (!(ui.OpenMenu("tp") &&
          ui.WaitFor("the tone played", [&] { return TvfxFileSize(out) >= start + off_t(4.5 * double(rate)); }) &&
          ui.StopTransport()))
        return ::testing::AssertionFailure() << ui.Error();
    if (ui.QuitDiscardingChanges() != 0 && ui.IsRunning()) return ::testing::AssertionFailure() << ui.Error();
    *peak = TvfxPeak(out);
    return ::testing::AssertionSuccess();
}

TEST(AudioStripEffectsBinUi, TheGainInTheTracksBinIsHeardBypassedAndRemovedOutsideTheUndoHistory) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    TvfxRegisterGain(home);
    const std::string song = TvfxSong(home), tone = home.file("tone.wav");
    ASSERT_FALSE(song.empty());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 4 sine 1000 gain -12").Ok());
    const std::string wet = home.file("wet.tvp"), dry = home.file("dry.tvp"), gone = home.file("gone.tvp");
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Keys")) << ui.Error();
        const UiWindow strip = TvfxImportTone(ui, tone);
        ASSERT_TRUE(strip) << ui.Error();
        talvotest::StripBin bin;
        ASSERT_TRUE(ui.WaitFor("the bin drawn", [&] {
            bin = talvotest::FindStripBin(ui, strip);
            return bin.top >= 0;
        })) << ui.Error();
        // Below the six rows: 18 + 2 + 6 x 16.
        EXPECT_EQ(bin.top - strip.y, 18 + 2 + 6 * 16);
        EXPECT_EQ(bin.boxX, -1) << "an empty bin shows no box";
        ASSERT_TRUE(TvfxSaveAs(ui, wet)) << ui.Error();
        const std::string undo = TvfxUndoEntry(ui);

        ASSERT_TRUE(ui.Click(strip.x + 60, bin.LineY(1), 3)) << ui.Error();
        const talvotest::UiMenuItem* audio = nullptr;
        const auto menu = ui.WaitMenu("Audio FX");
        for (const auto& i : menu)
            if (i.text == "Audio FX") audio = &i;
        ASSERT_NE(audio, nullptr) << ui.Error();
        ASSERT_TRUE(ui.Click((audio->left + audio->right) / 2, (audio->top + audio->bottom) / 2)) << ui.Error();
        const talvotest::UiMenuItem* gain = nullptr;
        const auto list = ui.WaitMenu("Test Gain");
        for (const auto& i : list)
            if (i.text == "Test Gain") gain = &i;
        ASSERT_NE(gain, nullptr) << ui.Error();
        ASSERT_TRUE(ui.Click((gain->left + gain->right) / 2, (gain->top + gain->bottom) / 2)) << ui.Error();
        ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the gain's line, on", [&] {
            bin = talvotest::FindStripBin(ui, strip);
            return TvfxBox(ui, bin) == talvotest::kStripBinBoxOn;
        })) << ui.Error();
        EXPECT_EQ(TvfxUndoEntry(ui), undo) << "the insertion is no undo step";
        ASSERT_TRUE(ui.Save()) << ui.Error();

        ASSERT_TRUE(ui.Click(bin.boxX, bin.LineY(0))) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the box off", [&] { return TvfxBox(ui, bin) == talvotest::kStripBinBoxOff; })) << ui.Error();
        // Two quick clicks are two presses (the second comes as a double click): on and off again,
        // as the dry project saved below holds it.
        ASSERT_TRUE(ui.DoubleClick(bin.boxX, bin.LineY(0))) << ui.Error();
        EXPECT_EQ(TvfxUndoEntry(ui), undo) << "the bypass is no undo step";
        ASSERT_TRUE(TvfxSaveAs(ui, dry)) << ui.Error();

        ASSERT_TRUE(ui.Click(bin.boxX + 30, bin.LineY(0))) << ui.Error();
        ASSERT_TRUE(ui.Key("Delete")) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the line gone", [&] {
            const uint32_t c = TvfxBox(ui, bin);
            return c != talvotest::kStripBinBoxOn && c != talvotest::kStripBinBoxOff;
        })) << ui.Error();
        EXPECT_FALSE(talvotest::StripNamed(ui, "tone").id == 0) << "Delete took the effect, not the track";
        EXPECT_EQ(TvfxUndoEntry(ui), undo) << "the removal is no undo step";
        ASSERT_TRUE(TvfxSaveAs(ui, gone)) << ui.Error();
        ASSERT_EQ(ui.Quit(), 0) << ui.Error();
    }
    double wetPeak = NAN, dryPeak = NAN, gonePeak = NAN;
    uint32_t wetBox = 0, dryBox = 0, goneBox = 0;
    ASSERT_TRUE(TvfxPlay(home, wet, home.file("wet.wav"), &wetPeak, &wetBox));
    ASSERT_TRUE(TvfxPlay(home, dry, home.file("dry.wav"), &dryPeak, &dryBox));
    ASSERT_TRUE(TvfxPlay(home, gone, home.file("gone.wav"), &gonePeak, &goneBox));
    EXPECT_NEAR(dryPeak, -12.0, 0.2);
    EXPECT_NEAR(gonePeak, dryPeak, 0.1);
    EXPECT_NEAR(wetPeak - dryPeak, -6.02, 0.1) << wetPeak << " " << dryPeak;
    EXPECT_EQ(wetBox, talvotest::kStripBinBoxOn);
    EXPECT_EQ(dryBox, talvotest::kStripBinBoxOff);
    EXPECT_EQ(goneBox, 0u) << "no line: no box";
}

}  // namespace

namespace {

// The menu item of that text, clicked (the first that is not in skip).
// The rows of the column inside [top, bottom) whose pixels differ between two shots.
std::vector<int> TvfxChanged(const UiScreenshot& a, const UiScreenshot& b, int x, int top, int bottom) {
    std::vector<int> ys;
    for (int y = top; y < bottom; ++y)
        if (a.At(x, y) != b.At(x, y)) ys.push_back(y);
    return ys;
}

// Two of the machine's LV2 amplifiers (swh-lv2) in the tone's bin from its menu, each gain set
// by a user: an envelope of it made from the clip's menu (each amplifier's gain listed apart,
// though both plug-ins number it 0; once one has its envelope only the other is left to make) and
// its node's value typed in the node dialog, 45 % and 47.5 % of the gain's range of -70 .. 70 dB,
// so -7 and -3.5 dB. The export, measured by sox, is the tone's -12 dB peak 10.5 dB lower.
// Reopened, the project has both gains where they were: both envelopes are listed, saved again it
// is the same file (but for its editing statistics), and it exports the same peak.
TEST(AudioStripEffectsBinUi, TwoLv2AmplifiersWithTheirGainsSetExportTheirSum) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_TOOL(bool(std::ifstream("/usr/lib/lv2/amp-swh.lv2/manifest.ttl")), "swh-lv2 is not installed");
    TvfxAmplifierHome amplifier;
    ASSERT_TRUE(amplifier.ok);
    talvotest::TempDir& home = amplifier.home;
    const std::string &song = amplifier.song, &tone = amplifier.tone;
    const std::string project = home.file("amps.tvp"), wav = home.file("amps.wav");
    const double percents[2] = {45.0, 47.5};
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Keys")) << ui.Error();
    const UiWindow strip = TvfxImportTone(ui, tone);
    ASSERT_TRUE(strip) << ui.Error();
    talvotest::StripBin bin;
    ASSERT_TRUE(ui.WaitFor("the bin drawn", [&] {
        bin = talvotest::FindStripBin(ui, strip);
        return bin.top >= 0;
    })) << ui.Error();
    for (int line = 0; line < 2; ++line) {
        ASSERT_TRUE(ui.Click(strip.x + 60, bin.LineY(line + 1), 3) && talvotest::PickMenuItem(ui, "Audio FX") &&
                    talvotest::PickMenuItem(ui, "Simple amplifier") && ui.WaitMenuClosed())
            << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the amplifier's line, on", [&] {
            bin = talvotest::FindStripBin(ui, strip);
            return bin.boxX >= 0 && (ui.PixelAt(bin.boxX, bin.LineY(line)) & 0xFFFFFF) == talvotest::kStripBinBoxOn;
        })) << ui.Error();
    }
    ASSERT_TRUE(TvfxSaveAs(ui, project)) << ui.Error();

    const UiWindow pane = ui.WaitWindow("Tracks"), clips = ui.WaitWindow("Clips");
    ASSERT_TRUE(pane && clips && ui.WaitIdle()) << ui.Error();
    const int rowTop = clips.y + (strip.y - pane.y), rowBottom = rowTop + strip.height;
    const int column = clips.x + 200;
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const UiScreenshot before = ui.Screenshot();
        // The clip's menu near the row's bottom, away from the lines; the gains still to make.
        std::vector<std::string> listed;
        ASSERT_TRUE(ui.Click(clips.x + 100, rowBottom - 4, 3) && talvotest::PickMenuItem(ui, "&Envelopes") && talvotest::PickMenuItem(ui, "&Create"))
            << ui.Error();
        for (const auto& i : ui.WaitMenu("Volume")) listed.push_back(i.text);
        EXPECT_EQ(std::count(listed.begin(), listed.end(), "Amps gain (dB)"), 2 - k);
        ASSERT_TRUE(talvotest::PickMenuItem(ui, "Amps gain (dB)") && ui.WaitMenuClosed()) << ui.Error();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        // Its line at 0 dB, the middle of the range (the second one starts over the first's
        // place until that one moved).
        const std::vector<int> line = TvfxChanged(before, ui.Screenshot(), column, rowTop + 2, rowBottom - 2);
        ASSERT_EQ(line.size(), 1u);
        ASSERT_TRUE(ui.Click(clips.x + 1, line[0], 3) && talvotest::PickMenuItem(ui, "Node &Properties...") && ui.WaitMenuClosed() &&
                    ui.WaitWindow("Node Properties"))
            << ui.Error() << ui.WindowList();
        char typed[16];
        std::snprintf(typed, sizeof typed, "%.1f", percents[k]);
        ASSERT_TRUE(ui.Key("alt+v") && ui.Key("Home shift+End") && ui.Type(typed) && ui.Key("Return") &&
                    ui.WaitNoWindow("Node Properties") && ui.WaitIdle())
            << ui.Error();
    }
    ASSERT_TRUE(ui.Save()) << ui.Error();
    ASSERT_TRUE(talvotest::ExportWave(ui, wav)) << ui.Error() << ui.WindowList();
    ASSERT_EQ(ui.Quit(), 0) << ui.Error();
    // Each percent of the range is 1.4 dB: -70 + 0.45 x 140 = -7, -70 + 0.475 x 140 = -3.5.
    const double total = (-70.0 + 1.4 * percents[0]) + (-70.0 + 1.4 * percents[1]);
    EXPECT_NEAR(TvfxPeak(wav), -12.0 + total, 0.1);

    const std::string saved = talvotest::WithoutFileStats(talvotest::ReadFileBytes(project));
    const std::string again = home.file("amps-again.wav");
    ASSERT_FALSE(saved.empty());
    UiSession reopened(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(reopened.Start() && reopened.WaitWindow("amps.tvp") && reopened.WaitIdle())
        << reopened.Error() << reopened.WindowList();
    const UiWindow track = talvotest::StripNamed(reopened, "tone"), tracks = reopened.WaitWindow("Tracks"),
                   clipPane = reopened.WaitWindow("Clips");
    ASSERT_TRUE(track && tracks && clipPane) << reopened.Error();
    const int bottom = clipPane.y + (track.y - tracks.y) + track.height;
    ASSERT_TRUE(reopened.Click(clipPane.x + 100, bottom - 4, 3) && talvotest::PickMenuItem(reopened, "&Envelopes") &&
                talvotest::PickMenuItem(reopened, "&Show or Hide"))
        << reopened.Error();
    std::vector<std::string> shown;
    for (const auto& i : reopened.WaitMenu("Amps gain (dB)")) shown.push_back(i.text);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "Amps gain (dB)"), 2);
    ASSERT_TRUE(reopened.Key("Escape Escape Escape") && reopened.WaitMenuClosed()) << reopened.Error();
    const struct timespec before = TvfxModified(project);
    ASSERT_TRUE(reopened.Save() && reopened.WaitFor("the project saved again", [&] {
        const struct timespec now = TvfxModified(project);
        return now.tv_sec != before.tv_sec || now.tv_nsec != before.tv_nsec;
    })) << reopened.Error();
    EXPECT_TRUE(talvotest::WithoutFileStats(talvotest::ReadFileBytes(project)) == saved)
        << "the project saved again differs from the one opened";
    ASSERT_TRUE(talvotest::ExportWave(reopened, again)) << reopened.Error() << reopened.WindowList();
    ASSERT_EQ(reopened.Quit(), 0) << reopened.Error();
    EXPECT_NEAR(TvfxPeak(again), -12.0 + total, 0.1);
}


// An LV2 amplifier in the tone's bin is offered as one item of the clip menu's Envelopes > Create
// ("Simple amplifier 1 ..."): it opens the envelope picker over its parameters; the gain's row
// checked and OK makes the gain's envelope (its line drawn, one "Create Envelope" step), the row
// unchecked and OK deletes it (one "Delete Envelope" step); Cancel does nothing. Each undo gives
// the save before it byte for byte.
TEST(AudioStripEffectsBinUi, ThePlugInsEnvelopePickerCreatesAndDeletesItsEnvelopes) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_TOOL(bool(std::ifstream("/usr/lib/lv2/amp-swh.lv2/manifest.ttl")), "swh-lv2 is not installed");
    TvfxAmplifierHome amplifier;
    ASSERT_TRUE(amplifier.ok);
    talvotest::TempDir& home = amplifier.home;
    const std::string &song = amplifier.song, &tone = amplifier.tone;
    const std::string project = home.file("picker.tvp");
    talvotest::KeepNowTimeOnRightClick(home.path());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start() && ui.WaitWindow("Keys")) << ui.Error();
    const UiWindow strip = TvfxImportTone(ui, tone);
    ASSERT_TRUE(strip) << ui.Error();
    talvotest::StripBin bin;
    ASSERT_TRUE(TvfxInsertIntoEmptyBin(ui, strip, "Simple amplifier", &bin));
    ASSERT_TRUE(TvfxSaveAs(ui, project)) << ui.Error();
    const std::string plain = talvotest::WithoutFileStats(talvotest::ReadFileBytes(project));
    const std::string noUndo = talvotest::EditMenuText(ui, "&Undo");

    const UiWindow pane = ui.WaitWindow("Tracks"), clips = ui.WaitWindow("Clips");
    ASSERT_TRUE(pane && clips && ui.WaitIdle()) << ui.Error();
    const int rowTop = clips.y + (strip.y - pane.y), rowBottom = rowTop + strip.height;
    const int column = clips.x + 200;
    // The picker from the clip menu, its one row's check turned over from the keyboard, and OK
    // or Cancel.
    auto pick = [&](const char* answer) {
        return ui.Click(clips.x + 100, rowBottom - 4, 3) && talvotest::PickMenuItem(ui, "&Envelopes") && talvotest::PickMenuItem(ui, "&Create") &&
               talvotest::PickMenuItem(ui, "Simple amplifier 1 ...") && ui.WaitMenuClosed() && ui.WaitWindow("Simple amplifier 1") &&
               ui.Key("Home") && ui.Key("space") && ui.Key(answer) && ui.WaitNoWindow("Simple amplifier 1") &&
               ui.WaitIdle();
    };
    const UiScreenshot bare = ui.Screenshot();
    ASSERT_TRUE(pick("Escape")) << ui.Error() << ui.WindowList();
    EXPECT_EQ(talvotest::EditMenuText(ui, "&Undo"), noUndo) << "a cancelled picker made an envelope";
    EXPECT_TRUE(TvfxChanged(bare, ui.Screenshot(), column, rowTop + 2, rowBottom - 2).empty());

    ASSERT_TRUE(pick("Return")) << ui.Error() << ui.WindowList();
    EXPECT_EQ(talvotest::EditMenuText(ui, "&Undo"), "&Undo Create Envelope");
    EXPECT_EQ(TvfxChanged(bare, ui.Screenshot(), column, rowTop + 2, rowBottom - 2).size(), 1u)
        << "the gain's envelope is not drawn";
    ASSERT_TRUE(ui.Save()) << ui.Error();
    const std::string created = talvotest::WithoutFileStats(talvotest::ReadFileBytes(project));
    EXPECT_FALSE(created == plain);

    // Checked now, its check turned over and OK: the envelope goes.
    ASSERT_TRUE(pick("Return")) << ui.Error() << ui.WindowList();
    EXPECT_EQ(talvotest::EditMenuText(ui, "&Undo"), "&Undo Delete Envelope");
    EXPECT_TRUE(TvfxChanged(bare, ui.Screenshot(), column, rowTop + 2, rowBottom - 2).empty());
    ASSERT_TRUE(ui.Save()) << ui.Error();
    EXPECT_TRUE(talvotest::WithoutFileStats(talvotest::ReadFileBytes(project)) == plain) << "the deletion left something";

    ASSERT_TRUE(ui.OpenMenu("eu") && ui.Save()) << ui.Error();
    EXPECT_TRUE(talvotest::WithoutFileStats(talvotest::ReadFileBytes(project)) == created) << "undoing the deletion";
    ASSERT_TRUE(ui.OpenMenu("eu") && ui.Save()) << ui.Error();
    EXPECT_TRUE(talvotest::WithoutFileStats(talvotest::ReadFileBytes(project)) == plain) << "undoing the creation";
    EXPECT_EQ(talvotest::EditMenuText(ui, "&Undo"), noUndo);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}


// Reassign Envelope on the envelope of the machine's LV2 hard limiter's "dB limit" (its node moved
// to 50 %) offers the limiter's other parameters behind one item, "Hard Limiter 1 ...", not items
// of their own. It opens the parameter dialog with the envelope's and the plug-in's names and the
// two parameters without an envelope; OK with no row chosen and Cancel change nothing; "Residue
// level" chosen and OK moves the envelope there with its node (its line where it was), one
// "Reassign Envelope" step that undo takes back (the plug-in's saved state with it) and redo gives
// again, each byte for byte. Reopened, the saved project lists the envelope under the new
// parameter's name.
TEST(AudioStripEffectsBinUi, AnEnvelopeReassignedToAnotherPlugInParameterInItsDialogKeepsItsNode) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_TOOL(bool(std::ifstream("/usr/lib/lv2/hard_limiter-swh.lv2/manifest.ttl")), "swh-lv2 is not installed");
    TvfxAmplifierHome limiter("hard_limiter-swh.lv2");
    ASSERT_TRUE(limiter.ok);
    talvotest::TempDir& home = limiter.home;
    const std::string project = home.file("limiter.tvp");
    const std::vector<std::string> limits = {"dB limit", "Wet level", "Residue level"};
    // The limiter's parameters a menu lists.
    const auto ofLimiter = [&](const std::vector<talvotest::UiMenuItem>& items) {
        std::vector<std::string> texts;
        for (const auto& i : items)
            if (std::find(limits.begin(), limits.end(), i.text) != limits.end() || i.text == "Hard Limiter 1 ...")
                texts.push_back(i.text);
        return texts;
    };
    int lineY = -1;
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {limiter.song});
        ASSERT_TRUE(ui.Start() && ui.WaitWindow("Keys")) << ui.Error();
        const UiWindow strip = TvfxImportTone(ui, limiter.tone);
        ASSERT_TRUE(strip) << ui.Error();
        talvotest::StripBin bin;
        ASSERT_TRUE(TvfxInsertIntoEmptyBin(ui, strip, "Hard Limiter", &bin));
        const UiWindow pane = ui.WaitWindow("Tracks"), clips = ui.WaitWindow("Clips");
        ASSERT_TRUE(pane && clips && ui.WaitIdle()) << ui.Error();
        const int rowTop = clips.y + (strip.y - pane.y), rowBottom = rowTop + strip.height;
        const int column = clips.x + 200;
        const UiScreenshot bare = ui.Screenshot();
        ASSERT_TRUE(ui.Click(clips.x + 100, rowBottom - 4, 3) && talvotest::PickMenuItem(ui, "&Envelopes") &&
                    talvotest::PickMenuItem(ui, "&Create") && talvotest::PickMenuItem(ui, "dB limit") &&
                    ui.WaitMenuClosed() && ui.WaitIdle())
            << ui.Error();
        std::vector<int> line = TvfxChanged(bare, ui.Screenshot(), column, rowTop + 2, rowBottom - 2);
        ASSERT_EQ(line.size(), 1u);
        ASSERT_TRUE(ui.Click(clips.x + 1, line[0], 3) && talvotest::PickMenuItem(ui, "Node &Properties...") &&
                    ui.WaitMenuClosed() && ui.WaitWindow("Node Properties") && ui.Key("alt+v") &&
                    ui.Key("Home shift+End") && ui.Type("50") && ui.Key("Return") &&
                    ui.WaitNoWindow("Node Properties") && ui.WaitIdle())
            << ui.Error() << ui.WindowList();
        line = TvfxChanged(bare, ui.Screenshot(), column, rowTop + 2, rowBottom - 2);
        ASSERT_EQ(line.size(), 1u);
        lineY = line[0];
        ASSERT_TRUE(TvfxSaveAs(ui, project)) << ui.Error();
        const std::string before = talvotest::WithoutFileStats(talvotest::ReadFileBytes(project));

        // The line's menu, Reassign Envelope, and the limiter's one item.
        const auto openDialog = [&] {
            if (!(ui.Click(column, lineY, 3) && talvotest::PickMenuItem(ui, "Reassi&gn Envelope"))) return false;
            const auto items = ui.WaitMenu("Hard Limiter 1 ...");
            EXPECT_EQ(ofLimiter(items), std::vector<std::string>{"Hard Limiter 1 ..."});
            return talvotest::PickMenuItem(ui, "Hard Limiter 1 ...") && ui.WaitMenuClosed() &&
                   ui.WaitWindow("Reassign Envelope") && ui.WaitIdle();
        };
        const auto saved = [&] {
            EXPECT_TRUE(ui.Save()) << ui.Error();
            return talvotest::WithoutFileStats(talvotest::ReadFileBytes(project));
        };
        ASSERT_TRUE(openDialog()) << ui.Error() << ui.WindowList();
        EXPECT_TRUE(ui.WaitWindow("Envelope: dB limit")) << ui.WindowList();
        EXPECT_TRUE(ui.WaitWindow("Move it to this parameter of Hard Limiter 1:")) << ui.WindowList();
        if (const char* folder = std::getenv("TALVO_TEST_SHOTS")) ui.SaveScreenshot(std::string(folder) + "/reassign-plugin-parameter.png");
        // OK with no row chosen, then Cancel with one chosen.
        ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("Reassign Envelope") && ui.WaitIdle()) << ui.Error();
        EXPECT_TRUE(saved() == before) << "OK without a row changed the project";
        ASSERT_TRUE(openDialog() && ui.Key("Home") && ui.Key("Escape") && ui.WaitNoWindow("Reassign Envelope") &&
                    ui.WaitIdle())
            << ui.Error();
        EXPECT_TRUE(saved() == before) << "Cancel changed the project";
        // The rows are Wet level and Residue level, in the plug-in's order: the second chosen.
        ASSERT_TRUE(openDialog() && ui.Key("Home") && ui.Key("Down") && ui.Key("Return") &&
                    ui.WaitNoWindow("Reassign Envelope") && ui.WaitIdle())
            << ui.Error();
        EXPECT_EQ(talvotest::EditMenuText(ui, "&Undo"), "&Undo Reassign Envelope");
        EXPECT_EQ(TvfxChanged(bare, ui.Screenshot(), column, rowTop + 2, rowBottom - 2), std::vector<int>{lineY})
            << "the node did not keep its value";
        const std::string reassigned = saved();
        EXPECT_FALSE(reassigned == before);
        ASSERT_TRUE(ui.Click(clips.x + 100, rowBottom - 4, 3) && talvotest::PickMenuItem(ui, "&Envelopes") &&
                    talvotest::PickMenuItem(ui, "&Show or Hide"))
            << ui.Error();
        EXPECT_EQ(ofLimiter(ui.WaitMenu("Residue level")), std::vector<std::string>{"Residue level"});
        ASSERT_TRUE(ui.Key("Escape Escape Escape") && ui.WaitMenuClosed()) << ui.Error();
        // Undone, the envelope drives the dB limit again and the plug-in has its residue level
        // back: the project is the one from before, byte for byte.
        ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
        EXPECT_TRUE(saved() == before) << "undoing the reassignment";
        ASSERT_TRUE(ui.Click(clips.x + 100, rowBottom - 4, 3) && talvotest::PickMenuItem(ui, "&Envelopes") &&
                    talvotest::PickMenuItem(ui, "&Show or Hide"))
            << ui.Error();
        EXPECT_EQ(ofLimiter(ui.WaitMenu("dB limit")), std::vector<std::string>{"dB limit"}) << "undoing the reassignment";
        ASSERT_TRUE(ui.Key("Escape Escape Escape") && ui.WaitMenuClosed()) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
        EXPECT_TRUE(saved() == reassigned) << "redoing the reassignment";
        ASSERT_EQ(ui.Quit(), 0) << ui.Error();
    }
    UiSession reopened(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(reopened.Start() && reopened.WaitWindow("limiter.tvp") && reopened.WaitIdle())
        << reopened.Error() << reopened.WindowList();
    const UiWindow track = talvotest::StripNamed(reopened, "tone"), tracks = reopened.WaitWindow("Tracks"),
                   clipPane = reopened.WaitWindow("Clips");
    ASSERT_TRUE(track && tracks && clipPane) << reopened.Error();
    const int bottom = clipPane.y + (track.y - tracks.y) + track.height;
    ASSERT_TRUE(reopened.Click(clipPane.x + 100, bottom - 4, 3) && talvotest::PickMenuItem(reopened, "&Envelopes") &&
                talvotest::PickMenuItem(reopened, "&Show or Hide"))
        << reopened.Error();
    EXPECT_EQ(ofLimiter(reopened.WaitMenu("Residue level")), std::vector<std::string>{"Residue level"});
    ASSERT_TRUE(reopened.Key("Escape Escape Escape") && reopened.WaitMenuClosed()) << reopened.Error();
    EXPECT_EQ(reopened.Quit(), 0) << reopened.Error();
}


// A double click on the gain's line in a track's bin opens its page in a frame titled by the
// plug-in and the track's number and name; a second double click opens no second frame; Delete
// on the line takes the gain out of the bin and its frame goes with it.
TEST(AudioStripEffectsBinUi, ADoubleClickOnATrackBinsLineOpensOneFrameOfThePlugInsPage) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    talvotest::WritePagedGainRegistry(home.file("HKEY_CLASSES_ROOT.registry"), TALVO_GAIN_FILTER);
    const std::string song = TvfxSong(home), tone = home.file("tone.wav");
    ASSERT_FALSE(song.empty());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 1 sine 1000 gain -12").Ok());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Keys")) << ui.Error();
    const UiWindow strip = TvfxImportTone(ui, tone);
    ASSERT_TRUE(strip) << ui.Error();
    talvotest::StripBin bin;
    ASSERT_TRUE(TvfxInsertIntoEmptyBin(ui, strip, "Paged Gain", &bin));
    const auto frames = [&] {
        size_t n = 0;
        for (const UiWindow& w : ui.FindWindows("Paged Gain [")) n += w.name.rfind("Paged Gain [1: tone]", 0) == 0 ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(ui.DoubleClick(strip.x + 60, bin.LineY(0))) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Gain level")) << ui.WindowList();
    ASSERT_TRUE(ui.WaitFor("its frame", [&] { return frames() == 1; })) << ui.WindowList();
    ASSERT_TRUE(ui.DoubleClick(strip.x + 60, bin.LineY(0)) && ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(frames(), 1u) << ui.WindowList();
    ASSERT_TRUE(ui.Click(strip.x + 60, bin.LineY(0)) && ui.Key("Delete") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the line gone", [&] { return TvfxBox(ui, talvotest::FindStripBin(ui, strip)) == 0; }));
    EXPECT_TRUE(ui.WaitNoWindow("Gain level")) << ui.WindowList();
    EXPECT_EQ(frames(), 0u) << ui.WindowList();
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// A frozen track's effects are out of reach: Tracks > Freeze Track closes the window of the
// effect in its bin; after Edit > Undo the effect's window opens again from its line.
TEST(AudioStripEffectsBinUi, FreezingTheTrackClosesItsEffectsWindow) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    talvotest::WritePagedGainRegistry(home.file("HKEY_CLASSES_ROOT.registry"), TALVO_GAIN_FILTER);
    const std::string song = TvfxSong(home), tone = home.file("tone.wav");
    ASSERT_FALSE(song.empty());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 1 sine 1000 gain -12").Ok());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Keys")) << ui.Error();
    const UiWindow strip = TvfxImportTone(ui, tone);
    ASSERT_TRUE(strip) << ui.Error();
    talvotest::StripBin bin;
    ASSERT_TRUE(TvfxInsertIntoEmptyBin(ui, strip, "Paged Gain", &bin));
    // The tone's track made current by a click on its strip's foot.
    ASSERT_TRUE(ui.Click(strip.x + 17, strip.y + strip.height - 4) && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.DoubleClick(strip.x + 60, bin.LineY(0))) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Paged Gain [1: tone]")) << ui.WindowList();
    // Back to the main window (its status bar) for its menu.
    const UiWindow status = ui.WaitWindow("Ready");
    ASSERT_TRUE(status && ui.Click(status.CentreX(), status.CentreY()) && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("kf")) << ui.Error();
    EXPECT_TRUE(ui.WaitNoWindow("Paged Gain [1: tone]")) << ui.WindowList();
    EXPECT_TRUE(ui.FindWindows("Gain level").empty()) << ui.WindowList();
    ASSERT_TRUE(ui.OpenMenu("eu") && ui.WaitIdle()) << ui.Error();
    talvotest::StripBin thawed;
    ASSERT_TRUE(ui.WaitFor("the bin drawn again", [&] {
        thawed = talvotest::FindStripBin(ui, talvotest::StripNamed(ui, "tone"));
        return TvfxBox(ui, thawed) == talvotest::kStripBinBoxOn;
    })) << ui.Error();
    ASSERT_TRUE(ui.DoubleClick(strip.x + 60, thawed.LineY(0))) << ui.Error();
    EXPECT_TRUE(ui.WaitWindow("Paged Gain [1: tone]")) << ui.WindowList();
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// The parameter page of an effect without pages of its own, found by its slider (the window that
// carries the parameter's name and is wider than its label) and the value shown right of it.
struct TvfxParamRow {
    UiWindow slider, value;
};

TvfxParamRow TvfxFindParamRow(UiSession& ui, const std::string& name) {
    TvfxParamRow row;
    ui.WaitFor("the slider of " + name, [&] {
        for (const UiWindow& w : ui.FindWindows(name))
            if (w.name == name && w.width > row.slider.width) row.slider = w;
        if (!row.slider) return false;
        for (const UiWindow& w : ui.FindWindows(""))
            if (w.x >= row.slider.x + row.slider.width && w.x < row.slider.x + 2 * row.slider.width && std::abs(w.CentreY() - row.slider.CentreY()) < 8) row.value = w;
        return bool(row.value);
    });
    return row;
}

double TvfxShownValue(UiSession& ui, const TvfxParamRow& row) {
    return std::strtod(ui.WindowText(row.value.id).c_str(), nullptr);
}

// The first control value of the one LV2 state a project file holds ("LV2S", the version, the
// count, then a 16-bit length, the symbol and a 32-bit float); NaN when there is none.
double TvfxSavedControl(const std::string& file) {
    const std::string bytes = talvotest::ReadFileBytes(file);
    const size_t at = bytes.find("LV2S");
    if (at == std::string::npos || at + 14 > bytes.size()) return std::nan("");
    const size_t length = size_t(static_cast<unsigned char>(bytes[at + 12])) | size_t(static_cast<unsigned char>(bytes[at + 13])) << 8;
    const size_t value = at + 14 + length;
    if (value + 4 > bytes.size()) return std::nan("");
    float v = 0.0f;
    std::memcpy(&v, bytes.data() + value, 4);
    return v;
}

// The machine's LV2 amplifier has no pages of its own: a double click on its line opens a page of
// its parameters (the gain's name, its range of -70 .. 70 dB, the value and a slider). Dragging
// the slider left shows a lower gain, the project saved from the page's window holds it in the
// amplifier's state, and the export, measured by sox, is the tone's -12 dB peak lowered by what
// the page shows.
TEST(AudioStripEffectsBinUi, AnLv2EffectsParameterPageMovesTheGainTheExportHears) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_TOOL(bool(std::ifstream("/usr/lib/lv2/amp-swh.lv2/manifest.ttl")), "swh-lv2 is not installed");
    TvfxAmplifierHome amplifier;
    ASSERT_TRUE(amplifier.ok);
    talvotest::TempDir& home = amplifier.home;
    const std::string project = home.file("page.tvp"), wav = home.file("page.wav");
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {amplifier.song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Keys")) << ui.Error();
    const UiWindow strip = TvfxImportTone(ui, amplifier.tone);
    ASSERT_TRUE(strip) << ui.Error();
    talvotest::StripBin bin;
    ASSERT_TRUE(TvfxInsertIntoEmptyBin(ui, strip, "Simple amplifier", &bin));
    ASSERT_TRUE(TvfxSaveAs(ui, project)) << ui.Error();
    ASSERT_TRUE(ui.DoubleClick(strip.x + 60, bin.LineY(0))) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Simple amplifier [1: tone]")) << ui.WindowList();
    const TvfxParamRow row = TvfxFindParamRow(ui, "Amps gain (dB)");
    ASSERT_TRUE(row.slider && row.value) << ui.Error() << ui.WindowList();
    EXPECT_FALSE(ui.FindWindows("-70 .. 70").empty()) << ui.WindowList();
    EXPECT_NEAR(TvfxShownValue(ui, row), 0.0, 0.01);
    if (const char* shots = std::getenv("TALVO_SCREENSHOTS")) ui.SaveScreenshot(std::string(shots) + "/lv2-param-page.png");
    // The preset row's buttons show pictures large enough to read: the save arrow's blue and the
    // delete cross's red fill a good part of each button.
    for (const auto& [name, colour] : {std::pair<std::string, uint32_t>{"Save Preset", 0xdc823f}, {"Delete Preset", 0x3b4be1}}) {
        const UiWindow button = ui.WaitWindow(name);
        ASSERT_TRUE(button) << ui.WindowList();
        const UiScreenshot shot = ui.Screenshot(button.x, button.y, button.width, button.height);
        int filled = 0;
        for (int y = button.y; y < button.y + button.height; ++y)
            for (int x = button.x; x < button.x + button.width; ++x) filled += (shot.At(x, y) & 0xFFFFFF) == colour ? 1 : 0;
        EXPECT_GE(filled, 12) << name;
    }
    // From the thumb in the middle a sixteenth of the slider to the left.
    const int y = row.slider.CentreY();
    ASSERT_TRUE(ui.Drag(row.slider.CentreX(), y, row.slider.CentreX() - row.slider.width / 16, y) && ui.WaitIdle()) << ui.Error();
    double shown = 0.0;
    ASSERT_TRUE(ui.WaitFor("a lower gain shown", [&] {
        shown = TvfxShownValue(ui, row);
        return shown < -3.0;
    })) << ui.WindowText(row.value.id);
    EXPECT_GT(shown, -20.0);
    // Saved from the page's window: its keys are the program's.
    const struct timespec before = TvfxModified(project);
    ASSERT_TRUE(ui.Save() && ui.WaitFor("the project saved", [&] {
        const struct timespec now = TvfxModified(project);
        return now.tv_sec != before.tv_sec || now.tv_nsec != before.tv_nsec;
    })) << ui.Error();
    EXPECT_NEAR(TvfxSavedControl(project), shown, 0.01);
    // Back to the main window (its status bar) for its menu.
    const UiWindow status = ui.WaitWindow("Ready");
    ASSERT_TRUE(status && ui.Click(status.CentreX(), status.CentreY()) && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(talvotest::ExportWave(ui, wav)) << ui.Error() << ui.WindowList();
    ASSERT_EQ(ui.Quit(), 0) << ui.Error();
    EXPECT_NEAR(TvfxPeak(wav), -12.0 + shown, 0.1);
}

// With Transport > Automation Offset Mode on (switched on before the page's change or after it),
// the amplifier's gain moved on its page is saved in its state; the project opened again, in
// offset mode still, plays it at that gain (sox measures the export), not at the gain's start
// value. A plug-in's parameter takes no offset: its group, made anew at the load, keeps the
// value the saved state gave the plug-in.
TEST(AudioStripEffectsBinUi, AnLv2EffectsSavedGainPlaysInAProjectReopenedInOffsetMode) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_TOOL(bool(std::ifstream("/usr/lib/lv2/amp-swh.lv2/manifest.ttl")), "swh-lv2 is not installed");
    TvfxAmplifierHome amplifier;
    ASSERT_TRUE(amplifier.ok);
    talvotest::TempDir& home = amplifier.home;
    for (const bool offsetFirst : {false, true}) {
        SCOPED_TRACE(offsetFirst ? "offset mode before the change" : "offset mode after the change");
        const std::string name = offsetFirst ? "first.tvp" : "after.tvp";
        const std::string project = home.file(name), wav = home.file(name + ".wav");
        double shown = 0.0;
        {
            UiSession ui(TALVO_APP_PROGRAM, home.path(), {amplifier.song});
            ASSERT_TRUE(ui.Start()) << ui.Error();
            ASSERT_TRUE(ui.WaitWindow("Keys")) << ui.Error();
            const UiWindow strip = TvfxImportTone(ui, amplifier.tone);
            ASSERT_TRUE(strip) << ui.Error();
            talvotest::StripBin bin;
            ASSERT_TRUE(TvfxInsertIntoEmptyBin(ui, strip, "Simple amplifier", &bin));
            ASSERT_TRUE(TvfxSaveAs(ui, project)) << ui.Error();
            const auto switchOffsetMode = [&] {
                const UiWindow status = ui.WaitWindow("Ready");
                return status && ui.Click(status.CentreX(), status.CentreY()) && ui.WaitIdle() && ui.OpenMenu("t") &&
                       talvotest::PickMenuItem(ui, "Automation Offset Mode") && ui.WaitMenuClosed();
            };
            if (offsetFirst) {
                ASSERT_TRUE(switchOffsetMode()) << ui.Error();
            }
            ASSERT_TRUE(ui.DoubleClick(strip.x + 60, bin.LineY(0))) << ui.Error();
            ASSERT_TRUE(ui.WaitWindow("Simple amplifier [1: tone]")) << ui.WindowList();
            const TvfxParamRow row = TvfxFindParamRow(ui, "Amps gain (dB)");
            ASSERT_TRUE(row.slider && row.value) << ui.Error() << ui.WindowList();
            const int y = row.slider.CentreY();
            ASSERT_TRUE(ui.Drag(row.slider.CentreX(), y, row.slider.CentreX() - row.slider.width / 16, y) && ui.WaitIdle())
                << ui.Error();
            ASSERT_TRUE(ui.WaitFor("a lower gain shown", [&] {
                shown = TvfxShownValue(ui, row);
                return shown < -3.0;
            })) << ui.WindowText(row.value.id);
            if (!offsetFirst) {
                ASSERT_TRUE(switchOffsetMode()) << ui.Error();
            }
            const struct timespec before = TvfxModified(project);
            ASSERT_TRUE(ui.Save() && ui.WaitFor("the project saved", [&] {
                const struct timespec now = TvfxModified(project);
                return now.tv_sec != before.tv_sec || now.tv_nsec != before.tv_nsec;
            })) << ui.Error();
            EXPECT_NEAR(TvfxSavedControl(project), shown, 0.01);
            ASSERT_EQ(ui.Quit(), 0) << ui.Error();
        }
        UiSession reopened(TALVO_APP_PROGRAM, home.path(), {project});
        ASSERT_TRUE(reopened.Start() && reopened.WaitWindow(name) && reopened.WaitIdle())
            << reopened.Error() << reopened.WindowList();
        // The mode came back with the project.
        bool offset = false;
        ASSERT_TRUE(reopened.OpenMenu("t")) << reopened.Error();
        for (const auto& i : reopened.WaitMenu("Automation Offset Mode"))
            if (i.text == "Automation Offset Mode") offset = i.checked;
        ASSERT_TRUE(reopened.Key("Escape") && reopened.WaitMenuClosed()) << reopened.Error();
        EXPECT_TRUE(offset);
        ASSERT_TRUE(talvotest::ExportWave(reopened, wav)) << reopened.Error() << reopened.WindowList();
        ASSERT_EQ(reopened.Quit(), 0) << reopened.Error();
        EXPECT_NEAR(TvfxPeak(wav), -12.0 + shown, 0.1);
    }
}

// The LV2 effect's saved state in a project file: "LV2S", the version and the controls (each a
// 16-bit length, the symbol, a 32-bit value), then from version 2 the properties (each two texts,
// 32-bit flags, a 32-bit size and its bytes); empty unless the file holds exactly one.
std::string TvfxLv2State(const std::string& file) {
    const std::string bytes = talvotest::ReadFileBytes(file);
    const size_t at = bytes.find("LV2S");
    if (at == std::string::npos || bytes.find("LV2S", at + 1) != std::string::npos) return {};
    size_t p = at + 4;
    bool whole = true;
    auto word = [&](int n) {
        if (p + n > bytes.size()) return whole = false, size_t(0);
        size_t v = 0;
        for (int i = 0; i < n; ++i) v |= size_t(static_cast<unsigned char>(bytes[p + i])) << (8 * i);
        p += n;
        return v;
    };
    const size_t version = word(4);
    for (size_t n = word(4); whole && n > 0; --n) p += word(2) + 4;
    if (version >= 2)
        for (size_t n = word(4); whole && n > 0; --n) {
            p += word(2);
            p += word(2) + 4;
            p += word(4);
        }
    return whole && p <= bytes.size() ? bytes.substr(at, p - at) : std::string();
}

// The sha256 of some bytes, as sha256sum gives it.
std::string TvfxSha256(const talvotest::TempDir& home, const std::string& bytes, const std::string& name) {
    const std::string file = home.file(name);
    std::ofstream(file, std::ios::binary) << bytes;
    const std::string out = talvotest::ToolOutput("sha256sum '" + file + "'");
    return out.substr(0, out.find(' '));
}

// With "EnablePluginCancelButton" set, an effect's window has a cancel button: the amplifier's
// gain moved on its page and then cancelled, the window closes, the project saved after holds the
// amplifier's state byte for byte as it was before the window opened (sha256), and the export
// plays the tone at its own -12 dB again.
TEST(AudioStripEffectsBinUi, CancelInAnEffectsWindowGivesThePlugInItsStateBack) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("sha256sum");
    TALVO_REQUIRE_TOOL(bool(std::ifstream("/usr/lib/lv2/amp-swh.lv2/manifest.ttl")), "swh-lv2 is not installed");
    TvfxAmplifierHome amplifier;
    ASSERT_TRUE(amplifier.ok);
    talvotest::TempDir& home = amplifier.home;
    std::ofstream(home.file("FENWIRTH.INI")) << "[WINFENW]\nEnablePluginCancelButton=1\n";
    const std::string project = home.file("cancel.tvp"), wav = home.file("cancel.wav");
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {amplifier.song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Keys")) << ui.Error();
    const UiWindow strip = TvfxImportTone(ui, amplifier.tone);
    ASSERT_TRUE(strip) << ui.Error();
    talvotest::StripBin bin;
    ASSERT_TRUE(TvfxInsertIntoEmptyBin(ui, strip, "Simple amplifier", &bin));
    ASSERT_TRUE(TvfxSaveAs(ui, project)) << ui.Error();
    const std::string before = TvfxLv2State(project);
    ASSERT_FALSE(before.empty());
    ASSERT_TRUE(ui.DoubleClick(strip.x + 60, bin.LineY(0))) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Simple amplifier [1: tone]")) << ui.WindowList();
    const TvfxParamRow row = TvfxFindParamRow(ui, "Amps gain (dB)");
    ASSERT_TRUE(row.slider && row.value) << ui.Error() << ui.WindowList();
    const int y = row.slider.CentreY();
    ASSERT_TRUE(ui.Drag(row.slider.CentreX(), y, row.slider.CentreX() - row.slider.width / 8, y) && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("a lower gain shown", [&] { return TvfxShownValue(ui, row) < -3.0; })) << ui.WindowText(row.value.id);
    const UiWindow cancel = ui.WaitWindow("Cancel the Changes");
    ASSERT_TRUE(cancel) << ui.WindowList();
    ASSERT_TRUE(ui.Click(cancel.CentreX(), cancel.CentreY()) && ui.WaitNoWindow("Simple amplifier [1: tone]")) << ui.WindowList();
    const struct timespec saved = TvfxModified(project);
    ASSERT_TRUE(ui.Save() && ui.WaitFor("the project saved", [&] {
        const struct timespec now = TvfxModified(project);
        return now.tv_sec != saved.tv_sec || now.tv_nsec != saved.tv_nsec;
    })) << ui.Error();
    const std::string after = TvfxLv2State(project);
    EXPECT_EQ(TvfxSha256(home, after, "after.bin"), TvfxSha256(home, before, "before.bin"));
    ASSERT_TRUE(talvotest::ExportWave(ui, wav)) << ui.Error() << ui.WindowList();
    ASSERT_EQ(ui.Quit(), 0) << ui.Error();
    EXPECT_NEAR(TvfxPeak(wav), -12.0, 0.1);
}

// An effect's window open when the project is saved is part of its layout: the project opened
// again opens it over the same plug-in, found again by its place in the track's bin.
TEST(AudioStripEffectsBinUi, AnEffectsWindowOpenAtASaveOpensAgainWithTheProject) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_TOOL(bool(std::ifstream("/usr/lib/lv2/amp-swh.lv2/manifest.ttl")), "swh-lv2 is not installed");
    TvfxAmplifierHome amplifier;
    ASSERT_TRUE(amplifier.ok);
    talvotest::TempDir& home = amplifier.home;
    const std::string project = home.file("layout.tvp");
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {amplifier.song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Keys")) << ui.Error();
    const UiWindow strip = TvfxImportTone(ui, amplifier.tone);
    ASSERT_TRUE(strip) << ui.Error();
    talvotest::StripBin bin;
    ASSERT_TRUE(TvfxInsertIntoEmptyBin(ui, strip, "Simple amplifier", &bin));
    ASSERT_TRUE(TvfxSaveAs(ui, project)) << ui.Error();
    ASSERT_TRUE(ui.DoubleClick(strip.x + 60, bin.LineY(0))) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Simple amplifier [1: tone]")) << ui.WindowList();
    const struct timespec before = TvfxModified(project);
    ASSERT_TRUE(ui.Save() && ui.WaitFor("the project saved", [&] {
        const struct timespec now = TvfxModified(project);
        return now.tv_sec != before.tv_sec || now.tv_nsec != before.tv_nsec;
    })) << ui.Error();
    ASSERT_EQ(ui.Quit(), 0) << ui.Error();

    UiSession reopened(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(reopened.Start() && reopened.WaitWindow("layout.tvp") && reopened.WaitIdle())
        << reopened.Error() << reopened.WindowList();
    EXPECT_TRUE(reopened.WaitWindow("Simple amplifier [1: tone]")) << reopened.WindowList();
    EXPECT_TRUE(TvfxFindParamRow(reopened, "Amps gain (dB)").slider) << reopened.WindowList();
    EXPECT_EQ(reopened.Quit(), 0) << reopened.Error();
}

}  // namespace
