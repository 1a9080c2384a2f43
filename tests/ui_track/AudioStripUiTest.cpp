// The audio track strip as a user meets it: under the title band the volume, pan and trim bars
// and the input and output selectors, one row each. A drag on a bar moves its value by the whole
// range over 510 pixels, a typed level sets the fader; what the track plays follows, as sox reads
// the program's output.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/TrackWindowDump.h"
#include "tests/support/UiDrags.h"
#include "tests/support/UiExport.h"
#include "tests/support/UiReadBacks.h"
#include "tests/support/UiSession.h"
#include "tests/ui_track/OneTrackSong.h"
#include "tests/ui_track/ClipsUiSaves.h"
#include "tests/ui_track/HeaderTools.h"

namespace {

using talvotest::UiScreenshot;
using talvotest::UiSession;
using talvotest::UiWindow;

constexpr int kButton = 16;
// The body's rows: 14 high, 2 apart, from 2 below the 18-pixel title band, 4 in from the left.
constexpr int kRowTop = 20, kRowHeight = 14, kRowStep = 16, kLeft = 4;
// The default widget order: volume, pan, trim, phase and interleave, input, output.
enum Row { kVolumeRow = 0, kPanRow = 1, kTrimRow = 2, kPhaseRow = 3, kInputRow = 4, kOutputRow = 5 };
int RowY(const UiWindow& s, Row r) { return s.y + kRowTop + kRowStep * r + kRowHeight / 2; }

const char* kSong =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Keys\"\n2, 0, End_track\n"
    "0, 0, End_of_file\n";

std::string WriteSong(const talvotest::TempDir& home) { return talvotest::WriteSongFile(home, kSong); }

// A strip by its track's name, as it is placed now.
UiWindow StripNamed(UiSession& ui, const std::string& name) {
    for (const UiWindow& w : ui.FindWindows(name))
        if (w.name == name) return w;
    return UiWindow{};
}

// File > Import Audio of a file, where it is; the new track's strip, named after the file.
UiWindow ImportAudio(UiSession& ui, const std::string& file, const std::string& name) {
    if (!(ui.OpenMenu("fi") && ui.WaitWindow("Import Audio") && ui.Key("alt+y") && ui.WaitIdle() && ui.Key("alt+n") &&
          ui.Key("Home shift+End") && ui.Type(file) && ui.Key("Return") && ui.WaitNoWindow("Import Audio")))
        return UiWindow{};
    UiWindow strip;
    ui.WaitFor("the new strip", [&] { return bool(strip = StripNamed(ui, name)); });
    return strip;
}

// The tone imported; its strip, maximized.
UiWindow ImportTone(UiSession& ui, const std::string& tone) {
    UiWindow strip = ImportAudio(ui, tone, "tone");
    if (!strip) return strip;
    const int before = strip.height;
    if (!ui.Click(strip.x + strip.width - 2 - kButton / 2, strip.y + 3 + 6)) return UiWindow{};
    ui.WaitFor("the strip maximized", [&] {
        if (const UiWindow w = StripNamed(ui, "tone"); w.height > before) strip = w;
        return strip.height > before;
    });
    return strip;
}

// The session started on the song, playing to out when given, with the tone imported and its
// strip maximized.
::testing::AssertionResult StartWithTone(UiSession& ui, const std::string& tone, const std::string& out,
                                         UiWindow* strip) {
    if (!out.empty()) ui.SetEnvironment("TALVO_WAVE_OUT", out);
    if (!ui.Start() || !ui.WaitWindow("Keys")) return ::testing::AssertionFailure() << ui.Error();
    *strip = ImportTone(ui, tone);
    if (!*strip) return ::testing::AssertionFailure() << "no tone strip " << ui.Error();
    return ::testing::AssertionSuccess();
}

// A click on the strip's record-arm lamp: 2 * 17 right of the mute button, which is 162 before the
// band's right end and the peak read-out's 24 more.
bool ClickArm(UiSession& ui, const UiWindow& strip) {
    const int muteLeft = std::max(strip.width - 162 - 24, 35 + 2 + 1);
    return ui.Click(strip.x + muteLeft + 34 + 8, strip.y + 2 + 7);
}

// sox's figure of a statistics line ("Pk lev dB" and the like), NaN when missing.
double SoxFigure(const std::string& text, const std::string& name) {
    const auto at = text.find(name);
    if (at == std::string::npos) return NAN;
    try {
        return std::stod(text.substr(at + name.size()));
    } catch (...) {
        return -INFINITY;  // "-inf"
    }
}

off_t FileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// The value part's ground behind a bar's fill: screen colour 73 of the program's table.
constexpr uint32_t kBarGround = 0x463E3A;

// The longest run of one colour other than the face's and the bar's ground on the top line of a
// bar's fill (1 below the row's top): the bar's filled part, [first, last + 1) in screen columns.
struct FillRun {
    int left = 0, right = 0;
    int width() const { return right - left; }
};
FillRun FillOf(const UiScreenshot& shot, const UiWindow& s, Row row) {
    const int y = s.y + kRowTop + kRowStep * row + 1;
    const uint32_t face = shot.At(s.x + 1, y) & 0xFFFFFF;
    FillRun best, now;
    uint32_t colour = face;
    for (int x = s.x; x <= s.x + s.width; ++x) {
        const uint32_t c = x < s.x + s.width ? shot.At(x, y) & 0xFFFFFF : face;
        if (c == colour && c != face && c != kBarGround) {
            now.right = x + 1;
            continue;
        }
        if (colour != face && colour != kBarGround && now.width() > best.width()) best = now;
        colour = c;
        now = FillRun{x, x + 1};
    }
    return best;
}

// The output's format from its header: bytes a second.
long ByteRate(const std::string& wav) {
    std::ifstream f(wav, std::ios::binary);
    unsigned char b[32] = {};
    f.read(reinterpret_cast<char*>(b), sizeof b);
    return long(b[28] | (b[29] << 8) | (b[30] << 16) | (long(b[31]) << 24));
}

// What one session played: the peak of each channel of the output, in dB.
struct Played {
    double left = NAN, right = NAN;
    FillRun volume, pan;  // the fills after the edits
    int stripHeight = 0;
};

// One session: the tone's strip maximized, its pan dragged full left (the pointer goes back to
// the press point after every move, so five moves of 60 pixels add up to 300, more than the
// 255 from the centre to the left end), the level typed into the volume bar, the song played to
// past the tone's end and saved. The bars' fills are checked on the way.
::testing::AssertionResult PlayWithLevel(const talvotest::TempDir& home, const std::string& song,
                                         const std::string& tone, const std::string& level, const std::string& out,
                                         const std::string& project, Played* played) {
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("TALVO_WAVE_OUT", out);
    if (!ui.Start() || !ui.WaitWindow("Keys")) return ::testing::AssertionFailure() << ui.Error();
    const UiWindow strip = ImportTone(ui, tone);
    if (!strip) return ::testing::AssertionFailure() << "no tone strip " << ui.Error();
    // Unity and the centre at the start: the volume fill from the bar's left, the pan a 4-pixel
    // block at the middle of the same bar.
    const UiScreenshot before = ui.Screenshot();
    const FillRun volume0 = FillOf(before, strip, kVolumeRow), pan0 = FillOf(before, strip, kPanRow);
    if (pan0.width() != 4 || volume0.width() < 20 || pan0.left <= volume0.left)
        return ::testing::AssertionFailure() << "start: volume " << volume0.left << ".." << volume0.right << " pan "
                                             << pan0.left << ".." << pan0.right;
    const int px = pan0.left, py = RowY(strip, kPanRow);
    if (!ui.MouseDown(px, py)) return ::testing::AssertionFailure() << ui.Error();
    for (int i = 0; i < 5; ++i)
        if (!ui.MouseMove(px - 60, py)) return ::testing::AssertionFailure() << ui.Error();
    if (!ui.MouseUp()) return ::testing::AssertionFailure() << ui.Error();
    const FillRun pan1 = FillOf(ui.Screenshot(), strip, kPanRow);
    // Full left: the fill runs from the bar's left to the end of the centre block.
    if (pan1.left != volume0.left || pan1.right != pan0.right)
        return ::testing::AssertionFailure() << "pan after the drag " << pan1.left << ".." << pan1.right
                                             << ", expected " << volume0.left << ".." << pan0.right;
    // The level typed: a click gives the bar the focus, Enter opens the entry.
    // The entry opens with the level shown: unity, "0.0".
    if (!(ui.Click(volume0.left + 10, RowY(strip, kVolumeRow)) && ui.Key("Return") && ui.WaitWindow("0.0") &&
          ui.Key("Home shift+End") && ui.Type(level) && ui.Key("Return") && ui.WaitNoWindow("0.0")))
        return ::testing::AssertionFailure() << ui.Error();
    const FillRun volume1 = FillOf(ui.Screenshot(), strip, kVolumeRow);
    played->volume = volume1;
    played->pan = pan1;
    played->stripHeight = strip.height;
    const bool lower = level != "0.0";
    if (volume1.left != volume0.left || (lower ? volume1.right >= volume0.right : volume1.right != volume0.right))
        return ::testing::AssertionFailure() << "volume after " << level << ": " << volume1.left << ".."
                                             << volume1.right << " from " << volume0.left << ".." << volume0.right;
    // Played until the output holds the tone's 4 seconds and a half more after the start.
    const off_t start = FileSize(out);
    const long rate = ByteRate(out);
    if (start <= 0 || rate <= 0) return ::testing::AssertionFailure() << "no output " << start << " " << rate;
    if (!(ui.OpenMenu("tp") &&
          ui.WaitFor("the tone played", [&] { return FileSize(out) >= start + off_t(4.5 * double(rate)); }) &&
          ui.StopTransport()))
        return ::testing::AssertionFailure() << ui.Error();
    if (!(ui.AnswerFileDialog("fa", "Save As", project)))
        return ::testing::AssertionFailure() << ui.Error();
    if (ui.Quit() != 0) return ::testing::AssertionFailure() << ui.Error();
    played->left = SoxFigure(talvotest::ToolOutput("sox '" + out + "' -n remix 1 stats 2>&1"), "Pk lev dB");
    played->right = SoxFigure(talvotest::ToolOutput("sox '" + out + "' -n remix 2 stats 2>&1"), "Pk lev dB");
    return ::testing::AssertionSuccess();
}

// Pan dragged full left: nothing on the right. The typed -6.0 plays the left 6.0 dB below a
// typed 0.0, the fader's unity.
TEST(AudioStripUi, ADraggedPanAndATypedLevelShapeWhatTheTrackPlays) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    const std::string song = WriteSong(home), tone = home.file("tone.wav");
    ASSERT_FALSE(song.empty());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 4 sine 1000 gain -12").Ok());
    Played unity, lower;
    ASSERT_TRUE(PlayWithLevel(home, song, tone, "0.0", home.file("unity.wav"), home.file("unity.tvp"), &unity));
    ASSERT_TRUE(PlayWithLevel(home, song, tone, "-6.0", home.file("lower.wav"), home.file("lower.tvp"), &lower));
    EXPECT_LE(unity.right, -90.0);
    EXPECT_LE(lower.right, -90.0);
    // The pan law gives the full left side the whole level: the tone's own peak.
    EXPECT_NEAR(unity.left, -12.0, 0.1) << "the tone plays on the left";
    EXPECT_NEAR(lower.left, unity.left - 6.0, 0.1) << unity.left << " " << lower.left;

    // The project saved after the edits opens with them: the bars show the saved values, and
    // saved again its track pane's block, the strips' blocks included, is the same.
    const std::string again = home.file("again.tvp"), lowerProject = home.file("lower.tvp");
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {lowerProject});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("lower.tvp - Track")) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    UiWindow strip;
    for (const UiWindow& w : ui.FindWindows("tone"))
        if (w.name == "tone") strip = w;
    ASSERT_TRUE(strip) << ui.WindowList();
    EXPECT_EQ(strip.height, lower.stripHeight) << "maximized again";
    const UiScreenshot shot = ui.Screenshot();
    const FillRun volume = FillOf(shot, strip, kVolumeRow), pan = FillOf(shot, strip, kPanRow);
    EXPECT_EQ(volume.left, lower.volume.left);
    EXPECT_EQ(volume.right, lower.volume.right) << "the typed level";
    EXPECT_EQ(pan.left, lower.pan.left);
    EXPECT_EQ(pan.right, lower.pan.right) << "full left";
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", again))
        << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    // The audio strip's own block before its base block: tag, its length 28, version 0, and the
    // input meters' defaults: tap 3, range 60 dB, mode 5, shown, options 2.
    const std::vector<uint8_t> paneTag = {0xC1, 0x44, 0x0E, 0x8D, 0xBC, 0x3B, 0xD4, 0x11,
                                          0x9C, 0xD2, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1};
    auto paneOf = [&](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return talvotest::ReadTrackPaneBlock(file, paneTag);
    };
    const talvotest::TrackPaneBlock pane = paneOf(again), first = paneOf(lowerProject);
    ASSERT_TRUE(pane.found);
    ASSERT_EQ(pane.audioBlocks.size(), 1u) << "one audio track";
    const std::vector<uint8_t>& own = pane.audioBlocks[0];
    ASSERT_EQ(own.size(), 44u);
    const uint32_t expected[] = {28, 0, 3, 60, 5, 1, 2};
    for (size_t k = 0; k < 7; ++k) EXPECT_EQ(talvotest::dumpdetail::U32(own, 16 + 4 * k), expected[k]) << k;
    ASSERT_EQ(pane.strips.size(), 2u);
    EXPECT_GT(pane.strips[0].length + pane.strips[1].length, 0u) << "the base blocks read after it";
    // Saved again after reopening, the track pane's block (the strips' blocks in it) is the same.
    ASSERT_TRUE(first.found);
    const std::string a = home.file("pane1.bin"), b = home.file("pane2.bin");
    std::ofstream(a, std::ios::binary).write(reinterpret_cast<const char*>(first.bytes.data()), long(first.bytes.size()));
    std::ofstream(b, std::ios::binary).write(reinterpret_cast<const char*>(pane.bytes.data()), long(pane.bytes.size()));
    EXPECT_TRUE(talvotest::RunTool("cmp '" + a + "' '" + b + "'").Ok()) << "the track pane's block round-trips";
}

}  // namespace

namespace {

std::string MenuText(const std::vector<talvotest::UiMenuItem>& items) {
    std::string out;
    for (const auto& i : items)
        out += (i.separator ? std::string("-") : i.text + (i.checked ? "*" : "") + (i.enabled ? "" : "~")) + "|";
    return out;
}

const talvotest::UiMenuItem* Item(const std::vector<talvotest::UiMenuItem>& items, const std::string& text) {
    for (const auto& i : items)
        if (i.text == text) return &i;
    return nullptr;
}

// The selectors' menus open with a double click: the input offers "None" (checked for an
// imported track) and the inputs by device; the output lists the buses it may play to with the
// current one checked, then the two new buses. Escape chooses nothing and changes nothing; a new
// bus chosen becomes the checked destination the next time.
TEST(AudioStripUi, TheInputAndOutputMenusListTheChoicesAndADismissalChangesNothing) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    const std::string song = WriteSong(home), tone = home.file("tone.wav");
    ASSERT_FALSE(song.empty());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 1 sine 1000 gain -12").Ok());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Keys")) << ui.Error();
    const UiWindow strip = ImportTone(ui, tone);
    ASSERT_TRUE(strip) << ui.Error();
    auto open = [&](Row row, const std::string& item) {
        std::vector<talvotest::UiMenuItem> items;
        if (ui.DoubleClick(strip.x + 20, RowY(strip, row))) items = ui.WaitMenu(item);
        return items;
    };
    auto close = [&] { return ui.Key("Escape") && ui.WaitMenuClosed(); };

    const auto input = open(kInputRow, "None");
    ASSERT_FALSE(input.empty()) << ui.Error();
    ASSERT_NE(Item(input, "None"), nullptr) << MenuText(input);
    EXPECT_EQ(input[0].text, "None");
    EXPECT_TRUE(input[0].checked) << MenuText(input);
    ASSERT_TRUE(close()) << ui.Error();

    const auto output = open(kOutputRow, "New Stereo Bus");
    ASSERT_FALSE(output.empty()) << ui.Error();
    const auto* stereo = Item(output, "New Stereo Bus");
    const auto* surround = Item(output, "New Surround Bus");
    ASSERT_TRUE(stereo && surround) << MenuText(output);
    EXPECT_TRUE(stereo->enabled && surround->enabled);
    // The destinations first, one checked, then a separator before the new buses.
    int checked = 0;
    for (const auto& i : output) checked += i.checked ? 1 : 0;
    EXPECT_EQ(checked, 1) << MenuText(output);
    ASSERT_GE(output.size(), 4u);
    EXPECT_TRUE(output[output.size() - 3].separator) << MenuText(output);
    std::string current;
    for (const auto& i : output)
        if (i.checked) current = i.text;
    ASSERT_TRUE(close()) << ui.Error();
    // Dismissed: the same menu again.
    EXPECT_EQ(MenuText(open(kOutputRow, "New Stereo Bus")), MenuText(output));
    ASSERT_TRUE(close()) << ui.Error();

    // A new bus: it is listed and checked now, the old destination still offered.
    ASSERT_FALSE(open(kOutputRow, "New Stereo Bus").empty()) << ui.Error();
    ASSERT_TRUE(ui.Click((stereo->left + stereo->right) / 2, (stereo->top + stereo->bottom) / 2)) << ui.Error();
    ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
    const auto after = open(kOutputRow, "New Stereo Bus");
    std::string now;
    for (const auto& i : after)
        if (i.checked) now = i.text;
    EXPECT_NE(now, current) << MenuText(after);
    EXPECT_FALSE(now.empty()) << MenuText(after);
    EXPECT_NE(Item(after, current), nullptr) << MenuText(after);
    // Everything offered before is offered still; the new bus is a project bus, after the
    // outputs and a separator.
    for (const auto& i : output) {
        if (i.separator) continue;
        EXPECT_NE(Item(after, i.text), nullptr) << i.text << ": " << MenuText(after);
    }
    EXPECT_EQ(after.size(), output.size() + 2) << MenuText(after);
    ASSERT_TRUE(close()) << ui.Error();
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

}  // namespace

namespace {

// The meter at the strip's foot: 14 high (two channels of 5 and the scale), 2 in from the left,
// right and bottom.
constexpr int kMeterThickness = 14;
struct MeterArea {
    int left, top, right, bottom;
};
MeterArea MeterOf(const UiWindow& s) {
    return MeterArea{s.x + 2, s.y + s.height - 2 - kMeterThickness, s.x + s.width - 2, s.y + s.height - 2};
}
// The meter's pixels, row by row.
std::vector<uint32_t> MeterPixels(const UiScreenshot& shot, const MeterArea& m) {
    std::vector<uint32_t> out;
    for (int y = m.top; y < m.bottom; ++y)
        for (int x = m.left; x < m.right; ++x) out.push_back(shot.At(x, y) & 0xFFFFFF);
    return out;
}

// The meter reads the track's output: the tone lights it while it plays. Armed, the meter leaves
// the output for the track's input (no signal reaches it here) and stays dark while the tone
// plays.
TEST(AudioStripUi, TheMeterShowsTheOutputAndTheInputWhileArmed) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    const std::string song = WriteSong(home), tone = home.file("tone.wav"), out = home.file("out.wav");
    ASSERT_FALSE(song.empty());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 4 sine 1000 gain -12").Ok());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    UiWindow strip;
    ASSERT_TRUE(StartWithTone(ui, tone, out, &strip));
    const MeterArea meter = MeterOf(strip);
    const std::vector<uint32_t> dark = MeterPixels(ui.Screenshot(), meter);
    // A frame around the meter in its own colour.
    EXPECT_EQ(ui.PixelAt(meter.left, meter.top) & 0xFFFFFF, 0x202020u);
    const long rate = ByteRate(out);
    ASSERT_GT(rate, 0);

    ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the meter lit", [&] { return MeterPixels(ui.Screenshot(), meter) != dark; }))
        << ui.Error();
    ASSERT_TRUE(ui.StopTransport() && ui.Key("ctrl+Home")) << ui.Error();

    // Armed: the arm lamp 2 * 17 right of the mute button, which is 162 before the band's right end
    // and the peak read-out's 24 more.
    ASSERT_TRUE(ClickArm(ui, strip)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the meter dark again", [&] { return MeterPixels(ui.Screenshot(), meter) == dark; }))
        << ui.Error();
    const off_t start = FileSize(out);
    ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();
    // A second of the tone played: the meter of the silent input stays dark.
    ASSERT_TRUE(ui.WaitFor("a second played", [&] { return FileSize(out) >= start + off_t(rate); })) << ui.Error();
    EXPECT_EQ(MeterPixels(ui.Screenshot(), meter), dark) << "the output's level is not shown";
    ASSERT_TRUE(ui.StopTransport()) << ui.Error();
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// The meter's menu offers the ranges from 12 to 90 dB with the one in use (60 dB at first)
// checked. 24 dB chosen, the -12 dB tone lights half the meter's length while it plays: a
// level L fills (floor - L) / floor of it, from the bar's start 1 pixel inside the frame over
// the meter's width less 5 (the frame and the clip box). Saved, the strip's block holds 24 dB.
TEST(AudioStripUi, TheMeterRangeMenuSetsTheRangeTheMeterIsDrawnInAndItIsSaved) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    const std::string song = WriteSong(home), tone = home.file("tone.wav"), out = home.file("out.wav");
    const std::string project = home.file("range.tvp");
    ASSERT_FALSE(song.empty());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 8 sine 1000 gain -12").Ok());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("TALVO_WAVE_OUT", out);
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Keys")) << ui.Error();
    const UiWindow strip = ImportTone(ui, tone);
    ASSERT_TRUE(strip) << ui.Error();
    const MeterArea meter = MeterOf(strip);
    const int cx = (meter.left + meter.right) / 2, cy = (meter.top + meter.bottom) / 2;
    const std::vector<talvotest::UiMenuItem> first =
        ui.Click(cx, cy, 3) ? ui.WaitMenu("60 dB") : std::vector<talvotest::UiMenuItem>{};
    EXPECT_EQ(MenuText(first), "12 dB|24 dB|42 dB|60 dB*|78 dB|90 dB|");
    const talvotest::UiMenuItem* narrow = Item(first, "24 dB");
    ASSERT_NE(narrow, nullptr) << MenuText(first);
    ASSERT_TRUE(ui.Click((narrow->left + narrow->right) / 2, (narrow->top + narrow->bottom) / 2) && ui.WaitMenuClosed())
        << ui.Error();

    // The first channel's bar, on its second line: where its lit part ends, the unlit colour
    // the dark meter shows there begins.
    const int y = meter.top + 2, x0 = meter.left + 1, length = (meter.right - meter.left) - 5;
    const uint32_t unlit = ui.PixelAt(x0 + 1, y) & 0xFFFFFF;
    const auto litEnd = [&] {
        const UiScreenshot shot = ui.Screenshot();
        int x = x0;
        while (x < x0 + length && (shot.At(x, y) & 0xFFFFFF) != unlit) ++x;
        return x;
    };
    const int want = x0 + int(double(length) * (-24.0 + 12.0) / -24.0 + 0.5);
    ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();
    int seen = -1;
    EXPECT_TRUE(ui.WaitFor("the bar at -12 dB of 24", [&] {
        seen = litEnd();
        return std::abs(seen - want) <= 1;
    })) << "lit to " << seen - x0 << " of " << length << ", want " << want - x0;
    ASSERT_TRUE(ui.StopTransport()) << ui.Error();

    const std::vector<talvotest::UiMenuItem> again =
        ui.Click(cx, cy, 3) ? ui.WaitMenu("24 dB") : std::vector<talvotest::UiMenuItem>{};
    EXPECT_EQ(MenuText(again), "12 dB|24 dB*|42 dB|60 dB|78 dB|90 dB|");
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    const std::vector<uint8_t> paneTag = {0xC1, 0x44, 0x0E, 0x8D, 0xBC, 0x3B, 0xD4, 0x11,
                                          0x9C, 0xD2, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1};
    std::ifstream in(project, std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const talvotest::TrackPaneBlock pane = talvotest::ReadTrackPaneBlock(file, paneTag);
    ASSERT_TRUE(pane.found);
    ASSERT_EQ(pane.audioBlocks.size(), 1u);
    // The base blocks: the tone's track is the first, the song's the second.
    ASSERT_EQ(pane.strips.size(), 2u);
    EXPECT_EQ(pane.strips[0].meterRange, 24u);
    EXPECT_EQ(pane.strips[1].meterRange, 60u) << "the other strip keeps its range";
}

// The header bar's meter options (its meters arrow at the bar's left, 22 pixels of button in)
// put the strips' meters down their right side or back along their foot, one item checked for
// the side in use. Down the side, the bar meter of two channels and its scale is 2 * 8 + 1 = 17
// wide, 2 in from the strip's right edge, from the 18-pixel title band to 1 above the foot; it
// fills from its foot up: the -12 dB tone on the 60 dB range lights 48/60 of its length (its
// height less 5). The side is kept with the project.
struct SideMeter {
    int left, top, right, bottom;
};
SideMeter SideMeterOf(const UiWindow& s) {
    return SideMeter{s.x + s.width - 2 - 17, s.y + 18, s.x + s.width - 2, s.y + s.height - 1};
}
// The menu's switches first: the track strips' meters and their input's shown, no bus strip;
// then the three groups' options, switch B on and the clip peak labels off.
const std::string kMeterSwitchItems = "Track &Meters*|Track &Input Meters*|&Bus Meters|-|&Track Meter Options|"
                                      "I&nput Meter Options|B&us Meter Options|-|Second Meter S&witch*|&Clip Peak Labels|";
// The menu's last item, after a separator: the project's Reset All Meters.
const std::string kResetMetersItem = "-|&Reset All Meters|";
std::vector<talvotest::UiMenuItem> OpenHeaderMeterMenu(UiSession& ui) {
    const UiWindow bar = ui.WaitWindow("Track Header");
    if (!bar || !ui.Click(bar.x + 3 + 22 + 5, bar.y + bar.height / 2 - 10 + 8)) return {};
    return ui.WaitMenu("Meters Down the &Side");
}
bool ChooseItem(UiSession& ui, const std::vector<talvotest::UiMenuItem>& items, const std::string& text) {
    const talvotest::UiMenuItem* i = Item(items, text);
    return i && ui.Click((i->left + i->right) / 2, (i->top + i->bottom) / 2) && ui.WaitMenuClosed();
}
bool Framed(const UiScreenshot& shot, int left, int top, int right, int bottom) {
    for (const auto& [x, y] : {std::pair{left, top}, std::pair{right - 1, top}, std::pair{left, bottom - 1},
                               std::pair{right - 1, bottom - 1}})
        if ((shot.At(x, y) & 0xFFFFFF) != 0x202020u) return false;
    return true;
}

TEST(AudioStripUi, TheMeterGoesDownTheSideFromTheMeterOptionsAndStaysThereWithTheProject) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("crudini");
    talvotest::TempDir home;
    const std::string song = WriteSong(home), tone = home.file("tone.wav"), out = home.file("out.wav");
    const std::string project = home.file("side.tvp");
    ASSERT_FALSE(song.empty());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 8 sine 1000 gain -12").Ok());
    ASSERT_NO_FATAL_FAILURE(talvotest::PutHeaderToolFirst(home, "meter"));
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        UiWindow strip;
        ASSERT_TRUE(StartWithTone(ui, tone, out, &strip));
        const MeterArea foot = MeterOf(strip);
        const SideMeter side = SideMeterOf(strip);
        ASSERT_TRUE(Framed(ui.Screenshot(), foot.left, foot.top, foot.right, foot.bottom)) << "the foot meter first";
        const std::vector<talvotest::UiMenuItem> first = OpenHeaderMeterMenu(ui);
        EXPECT_EQ(MenuText(first), kMeterSwitchItems + "Bus &Peak Labels|-|Meters Along the &Foot*|Meters Down the &Side|" + kResetMetersItem);
        ASSERT_TRUE(ChooseItem(ui, first, "Meters Down the &Side")) << ui.Error() << MenuText(first);
        ASSERT_TRUE(ui.WaitFor("the meter down the side",
                               [&] { return Framed(ui.Screenshot(), side.left, side.top, side.right, side.bottom); }))
            << ui.Error();
        EXPECT_FALSE(Framed(ui.Screenshot(), foot.left, foot.top, foot.right, foot.bottom)) << "the foot meter is gone";

        // The first channel's column, 2 in: from the frame's row up, where the lit part ends the
        // unlit colour of the dark meter begins.
        const int x = side.left + 2, yB = side.bottom - 1, length = (side.bottom - side.top) - 5;
        const uint32_t unlit = ui.PixelAt(x, yB - 1) & 0xFFFFFF;
        const auto litTop = [&] {
            const UiScreenshot shot = ui.Screenshot();
            int y = yB;
            while (y > yB - length && (shot.At(x, y - 1) & 0xFFFFFF) != unlit) --y;
            return y;
        };
        const int want = yB - int(double(length) * 48.0 / 60.0 + 0.5);
        ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();
        int seen = -1;
        EXPECT_TRUE(ui.WaitFor("the side bar at -12 dB of 60", [&] {
            seen = litTop();
            return std::abs(seen - want) <= 1;
        })) << "lit up to " << yB - seen << " of " << length << ", want " << yB - want;
        ASSERT_TRUE(ui.StopTransport()) << ui.Error();
        EXPECT_EQ(MenuText(OpenHeaderMeterMenu(ui)), kMeterSwitchItems + "Bus &Peak Labels|-|Meters Along the &Foot|Meters Down the &Side*|" + kResetMetersItem);
        ASSERT_TRUE(ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();
        ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    // The strip as it is placed when the project's layout has reached it.
    UiWindow strip;
    EXPECT_TRUE(ui.WaitFor("the meter down the side again", [&] {
        const SideMeter side = SideMeterOf(strip = StripNamed(ui, "tone"));
        return strip && Framed(ui.Screenshot(), side.left, side.top, side.right, side.bottom);
    })) << ui.Error();
    const std::vector<talvotest::UiMenuItem> again = OpenHeaderMeterMenu(ui);
    EXPECT_EQ(MenuText(again), kMeterSwitchItems + "Bus &Peak Labels|-|Meters Along the &Foot|Meters Down the &Side*|" + kResetMetersItem);
    ASSERT_TRUE(ChooseItem(ui, again, "Meters Along the &Foot")) << ui.Error() << MenuText(again);
    const MeterArea foot = MeterOf(strip);
    EXPECT_TRUE(ui.WaitFor("the meter along the foot",
                           [&] { return Framed(ui.Screenshot(), foot.left, foot.top, foot.right, foot.bottom); }))
        << ui.Error();
    // Where the meters lie is the window's, not a change to the project.
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// While the transport records, the routing of a track stays as it is: a double click on the input
// or the output selector opens no menu. Once recording stops the menus open again.
TEST(AudioStripUi, TheRoutingMenusStayShutWhileRecording) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    const std::string song = WriteSong(home), tone = home.file("tone.wav"), rec = home.file("rec.wav");
    const std::string out = home.file("out.wav"), project = home.file("take.tvp");
    ASSERT_FALSE(song.empty());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 1 sine 1000 gain -12").Ok());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + rec + "' synth 60 sine 440 gain -20").Ok());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("TALVO_WAVE_IN", rec);
    UiWindow strip;
    ASSERT_TRUE(StartWithTone(ui, tone, out, &strip));
    // Armed (the strip takes an input), then saved: the recording's files go beside the project.
    ASSERT_TRUE(ClickArm(ui, strip)) << ui.Error();
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
    ASSERT_TRUE(ui.Key("ctrl+Home")) << ui.Error();
    const struct {
        Row row;
        const char* item;  // an item the open menu holds
    } selectors[] = {{kInputRow, "None"}, {kOutputRow, "New Stereo Bus"}};

    const off_t start = FileSize(out);
    const long rate = ByteRate(out);
    ASSERT_GT(rate, 0);
    ASSERT_TRUE(ui.OpenMenu("tc")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("recording under way", [&] { return FileSize(out) >= start + off_t(rate / 2); }))
        << ui.Error();
    for (const auto& s : selectors) {
        // The double click is handled once the program waits again: in its own loop, not a menu's.
        ASSERT_TRUE(ui.DoubleClick(strip.x + 20, RowY(strip, s.row))) << ui.Error();
        EXPECT_TRUE(ui.WaitMenuClosed()) << "a menu opened while recording: row " << int(s.row);
    }
    ASSERT_TRUE(ui.StopTransport()) << ui.Error();
    for (const auto& s : selectors) {
        const std::vector<talvotest::UiMenuItem> items =
            ui.DoubleClick(strip.x + 20, RowY(strip, s.row)) ? ui.WaitMenu(s.item) : std::vector<talvotest::UiMenuItem>{};
        EXPECT_NE(Item(items, s.item), nullptr) << "row " << int(s.row) << ": " << MenuText(items);
        ASSERT_TRUE(ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();
    }
    // Saved again, whatever the take left changed.
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", home.file("after.tvp"))) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// "Segmented in tracks" in the meter options: the strip's foot meter becomes the segmented one,
// drawn from its skin (the resource compiler's picture of bitmap 1407: the lower zone in
// RGB(48, 208, 64), the upper zone from -6 dB in RGB(240, 208, 48), each segment starting with a
// gap of half the colour, unlit segments a quarter of it; the screenshot gives blue in the high
// byte). Two channels take the 9- and 8-row bands, 17 rows, and the scale 4 more, 2 above the
// strip's foot. A -12 dB tone on the 60 dB range lights 48/60 of the segments.
struct SkinPixel {
    uint32_t colour;
    bool lit;
};
constexpr SkinPixel kSkinPixels[] = {{0x40D030, true},  {0x206818, true},  {0x30D0F0, true},  {0x186878, true},
                                     {0x10340C, false}, {0x081A06, false}, {0x0C343C, false}, {0x061A1E, false}};
struct SkinRow {
    int segments = 0, lit = 0;
};
SkinRow SkinRowAt(const UiScreenshot& shot, const UiWindow& s, int y) {
    SkinRow r;
    for (int x = s.x; x < s.x + s.width; ++x)
        for (const SkinPixel& p : kSkinPixels)
            if ((shot.At(x, y) & 0xFFFFFF) == p.colour) {
                ++r.segments;
                r.lit += p.lit ? 1 : 0;
            }
    return r;
}

TEST(AudioStripUi, SegmentedMetersInTracksDrawTheSkinAndAToneLightsItsShare) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    const std::string song = WriteSong(home), tone = home.file("tone.wav"), out = home.file("out.wav");
    ASSERT_FALSE(song.empty());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 8 sine 1000 gain -12").Ok());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    UiWindow strip;
    ASSERT_TRUE(StartWithTone(ui, tone, out, &strip));
    const MeterArea bars = MeterOf(strip);
    ASSERT_EQ(ui.PixelAt(bars.left, bars.top) & 0xFFFFFF, 0x202020u) << "the bar meter first";

    ASSERT_TRUE(ui.OpenMenu("om") && ui.WaitWindow("Audio Meter Options")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+g") && ui.Key("Return") && ui.WaitNoWindow("Audio Meter Options")) << ui.Error();
    const int top = strip.y + strip.height - 2 - (17 + 4);
    // The first band's rows (its last line is dark), then the second's, then the scale's.
    const auto bandRows = [&](const UiScreenshot& shot) {
        std::vector<int> rows;
        for (int y = top - 2; y < strip.y + strip.height; ++y)
            if (SkinRowAt(shot, strip, y).segments >= 100) rows.push_back(y - top);
        return rows;
    };
    std::vector<int> rows;
    ASSERT_TRUE(ui.WaitFor("the segmented meter", [&] { return !(rows = bandRows(ui.Screenshot())).empty(); }));
    std::vector<int> want;
    for (int y = 0; y < 8; ++y) want.push_back(y);
    for (int y = 9; y < 16; ++y) want.push_back(y);
    EXPECT_EQ(rows, want);
    EXPECT_NE(ui.PixelAt(bars.left, bars.top) & 0xFFFFFF, 0x202020u) << "the bar meter's frame stays";
    const SkinRow dark = SkinRowAt(ui.Screenshot(), strip, top + 3);
    EXPECT_EQ(dark.lit, 0);

    ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();
    double fraction = 0, before = -1;
    int steady = 0;
    EXPECT_TRUE(ui.WaitFor("a steady lit meter", [&] {
        const SkinRow r = SkinRowAt(ui.Screenshot(), strip, top + 3);
        fraction = r.segments ? double(r.lit) / r.segments : 0.0;
        steady = fraction == before && fraction > 0.2 ? steady + 1 : 0;
        before = fraction;
        return steady >= 3;
    })) << fraction;
    EXPECT_NEAR(fraction, 48.0 / 60.0, 0.03);
    // Armed while the tone plays, the segmented meter reads the silent input at once: the same
    // skin, dark, though the output it read a moment ago is still loud.
    ASSERT_TRUE(ClickArm(ui, strip)) << ui.Error();
    SkinRow armed;
    EXPECT_TRUE(ui.WaitFor("the input's dark meter", [&] {
        armed = SkinRowAt(ui.Screenshot(), strip, top + 3);
        return armed.segments >= 100 && armed.lit == 0;
    })) << armed.lit << " of " << armed.segments << " lit";
    ASSERT_TRUE(ui.StopTransport()) << ui.Error();
    EXPECT_EQ(bandRows(ui.Screenshot()), want);
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// A track played into a surround bus of six channels meters six: the segmented meter takes the
// skin of 3 to 6 channels (bitmap 2288, 17 rows: bands of 6, 6 and 5, each band's last row dark),
// its first band for the first channel, the middle one for each of the next four, the last for
// the sixth, 6 * 4 + 6 + 5 = 35 rows, and the scale 4 more, 2 above the strip's foot. Played back
// to a stereo bus, the meter has its two-channel skin again.
TEST(AudioStripUi, ATrackIntoASixChannelBusMetersSixBandsOfTheSmallerSkin) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    const std::string song = WriteSong(home), tone = home.file("tone.wav"), out = home.file("out.wav");
    ASSERT_FALSE(song.empty());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 1 sine 1000 gain -12").Ok());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    UiWindow strip;
    ASSERT_TRUE(StartWithTone(ui, tone, out, &strip));
    ASSERT_TRUE(ui.OpenMenu("om") && ui.WaitWindow("Audio Meter Options")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+g") && ui.Key("Return") && ui.WaitNoWindow("Audio Meter Options")) << ui.Error();
    // The rows, from the meter's top, that hold segments.
    const auto rowsFrom = [&](const UiScreenshot& shot, int top) {
        std::vector<int> rows;
        for (int y = top - 2; y < strip.y + strip.height; ++y)
            if (SkinRowAt(shot, strip, y).segments >= 100) rows.push_back(y - top);
        return rows;
    };
    const auto bands = [](std::initializer_list<std::pair<int, int>> runs) {
        std::vector<int> rows;
        for (const auto& [from, count] : runs)
            for (int y = from; y < from + count; ++y) rows.push_back(y);
        return rows;
    };
    const int stereoTop = strip.y + strip.height - 2 - (17 + 4), surroundTop = strip.y + strip.height - 2 - (35 + 4);
    const std::vector<int> stereo = bands({{0, 8}, {9, 7}});
    const std::vector<int> six = bands({{0, 5}, {6, 5}, {12, 5}, {18, 5}, {24, 5}, {30, 4}});
    std::vector<int> rows;
    ASSERT_TRUE(ui.WaitFor("the two-channel skin", [&] { return (rows = rowsFrom(ui.Screenshot(), stereoTop)) == stereo; }))
        << ::testing::PrintToString(rows);
    const auto choose = [&](const std::string& item) {
        const std::vector<talvotest::UiMenuItem> items =
            ui.DoubleClick(strip.x + 20, RowY(strip, kOutputRow)) ? ui.WaitMenu("New Surround Bus")
                                                                   : std::vector<talvotest::UiMenuItem>{};
        const talvotest::UiMenuItem* i = Item(items, item);
        return i && ui.Click((i->left + i->right) / 2, (i->top + i->bottom) / 2) && ui.WaitMenuClosed();
    };
    std::string first;
    {
        const std::vector<talvotest::UiMenuItem> items =
            ui.DoubleClick(strip.x + 20, RowY(strip, kOutputRow)) ? ui.WaitMenu("New Surround Bus")
                                                                   : std::vector<talvotest::UiMenuItem>{};
        for (const talvotest::UiMenuItem& i : items)
            if (i.checked) first = i.text;
        ASSERT_TRUE(ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();
    }
    ASSERT_FALSE(first.empty()) << "no output checked";
    ASSERT_TRUE(choose("New Surround Bus")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("six bands", [&] { return (rows = rowsFrom(ui.Screenshot(), surroundTop)) == six; }))
        << ::testing::PrintToString(rows);
    EXPECT_EQ(SkinRowAt(ui.Screenshot(), strip, surroundTop + 2).lit, 0) << "lit before any sound";
    ASSERT_TRUE(choose(first)) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the two-channel skin again",
                           [&] { return (rows = rowsFrom(ui.Screenshot(), stereoTop)) == stereo; }))
        << ::testing::PrintToString(rows);
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

}  // namespace

namespace {

// The peak read-out in the title band, right of the band's separator (96 before the strip's right
// end, 1 after it), 24 by 14: text there or only the band's colour.
constexpr int kReadoutFromRight = 96 - 1, kReadoutWidth = 24, kReadoutHeight = 14;
std::vector<uint32_t> ReadoutPixels(const UiScreenshot& shot, const UiWindow& s) {
    std::vector<uint32_t> out;
    for (int y = s.y + 2; y < s.y + 2 + kReadoutHeight; ++y)
        for (int x = s.x + s.width - kReadoutFromRight; x < s.x + s.width - kReadoutFromRight + kReadoutWidth; ++x)
            out.push_back(shot.At(x, y) & 0xFFFFFF);
    return out;
}

// Pixels all of one colour: nothing drawn on the band there.
bool Plain(const std::vector<uint32_t>& pixels) {
    return std::all_of(pixels.begin(), pixels.end(), [&](uint32_t c) { return c == pixels[0]; });
}

// Two seconds of a 1 kHz sine quietDb below full scale (kept as quiet.wav), then two at -12 dB.
::testing::AssertionResult WriteQuietThenLoud(const talvotest::TempDir& home, int quietDb, const std::string& tone) {
    const std::string quiet = home.file("quiet.wav"), loud = home.file("loud.wav");
    for (const auto& [file, db] : {std::pair{quiet, quietDb}, std::pair{loud, 12}})
        if (!talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + file + "' synth 2 sine 1000 gain -" + std::to_string(db)).Ok())
            return ::testing::AssertionFailure() << "sox made no " << file;
    if (!talvotest::RunTool("sox '" + quiet + "' '" + loud + "' '" + tone + "'").Ok())
        return ::testing::AssertionFailure() << "sox joined no tone";
    return ::testing::AssertionSuccess();
}

// The tone is 2 s at -20 dB, then 2 s at -12 dB. Played, the read-out shows the highest peak and
// offers its menu; a double click clears it, a play of the quiet half alone shows another
// reading, and the whole tone played again shows the first reading again.
TEST(AudioStripUi, ThePeakReadoutHoldsTheHighestPeakUntilADoubleClick) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    const std::string song = WriteSong(home), tone = home.file("tone.wav"), out = home.file("out.wav");
    ASSERT_FALSE(song.empty());
    ASSERT_TRUE(WriteQuietThenLoud(home, 20, tone));
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("TALVO_WAVE_OUT", out);
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Keys")) << ui.Error();
    const UiWindow strip = ImportTone(ui, tone);
    ASSERT_TRUE(strip) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    const std::vector<uint32_t> blank = ReadoutPixels(ui.Screenshot(), strip);
    ASSERT_TRUE(std::all_of(blank.begin(), blank.end(), [&](uint32_t c) { return c == blank[0]; }))
        << "nothing read before the play";
    const long rate = ByteRate(out);
    ASSERT_GT(rate, 0);
    // Played from the start for the seconds given, then stopped; the reading it leaves.
    auto play = [&](double seconds, std::vector<uint32_t>* reading) {
        const off_t start = FileSize(out);
        if (!(ui.Key("ctrl+Home") && ui.OpenMenu("tp") &&
              ui.WaitFor("the tone played", [&] { return FileSize(out) >= start + off_t(seconds * double(rate)); }) &&
              ui.StopTransport() &&
              ui.WaitFor("a reading", [&] { return ReadoutPixels(ui.Screenshot(), strip) != blank; }) && ui.WaitIdle()))
            return false;
        *reading = ReadoutPixels(ui.Screenshot(), strip);
        return true;
    };
    std::vector<uint32_t> whole, quietHalf, again;
    ASSERT_TRUE(play(3.0, &whole)) << ui.Error();

    // Its menu: the one item that moves the now time to the peak's time.
    ASSERT_TRUE(ui.Click(strip.x + strip.width - kReadoutFromRight + kReadoutWidth / 2, strip.y + 2 + 7, 3))
        << ui.Error();
    EXPECT_EQ(MenuText(ui.WaitMenu("&Go to Peak")), "&Go to Peak|");
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();

    // A double click clears the reading; the quiet half alone reads lower, the whole tone as before.
    ASSERT_TRUE(ui.DoubleClick(strip.x + strip.width - kReadoutFromRight + kReadoutWidth / 2, strip.y + 2 + 7))
        << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the reading cleared", [&] { return ReadoutPixels(ui.Screenshot(), strip) == blank; }))
        << ui.Error();
    ASSERT_TRUE(play(1.0, &quietHalf)) << ui.Error();
    EXPECT_NE(quietHalf, whole) << "-20.0 is not -12.0";
    ASSERT_TRUE(play(3.0, &again)) << ui.Error();
    EXPECT_EQ(again, whole) << "the loud half's peak again";
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// Switch B (the meter options' "Second Meter Switch") is the strips' second meter flag: on, as a
// new project has it, the tone's strip shows its peak read-out, and the band's right-hand group
// (from the mute button, 162 before the band's right end) stands the read-out's 24 further left;
// off, the read-out goes and the group takes its room (the same pixels 24 to the right), also
// through a play; on again, the group moves back and a play shows a reading. The switch goes with
// the project: reopened after it was turned off, the group stands in the read-out's room.
TEST(AudioStripUi, TheSecondMeterSwitchShowsAndHidesThePeakReadout) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("crudini");
    talvotest::TempDir home;
    const std::string song = WriteSong(home), tone = home.file("tone.wav"), out = home.file("out.wav");
    const std::string project = home.file("switch.tvp");
    ASSERT_FALSE(song.empty());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 3 sine 1000 gain -12").Ok());
    ASSERT_NO_FATAL_FAILURE(talvotest::PutHeaderToolFirst(home, "meter"));
    // The band's rows from x = right end - fromRight, 91 wide: the group up to the read-out.
    const auto group = [](UiSession& ui, const UiWindow& s, int fromRight) {
        // The pointer away from the strip, so no button shows a hover.
        ui.MouseMove(1270, 1015);
        const UiScreenshot shot = ui.Screenshot();
        std::vector<uint32_t> out;
        for (int y = s.y + 2; y < s.y + 2 + kReadoutHeight; ++y)
            for (int x = s.x + s.width - fromRight; x < s.x + s.width - fromRight + 91; ++x) out.push_back(shot.At(x, y) & 0xFFFFFF);
        return out;
    };
    // Two seconds played from the start and stopped.
    const auto play = [&](UiSession& ui) {
        const long rate = ByteRate(out);
        const off_t start = FileSize(out);
        return rate > 0 && ui.Key("ctrl+Home") && ui.OpenMenu("tp") &&
               ui.WaitFor("the tone played", [&] { return FileSize(out) >= start + off_t(2.0 * double(rate)); }) &&
               ui.StopTransport() && ui.WaitIdle();
    };
    const auto switchB = [&](UiSession& ui, bool checked) {
        const std::vector<talvotest::UiMenuItem> items = OpenHeaderMeterMenu(ui);
        const talvotest::UiMenuItem* item = Item(items, "Second Meter S&witch");
        if (!item) return std::string("no switch: ") + MenuText(items);
        if (item->checked != checked) return std::string("checked ") + (item->checked ? "on" : "off");
        return ChooseItem(ui, items, "Second Meter S&witch") ? std::string() : "not chosen: " + ui.Error();
    };
    std::vector<uint32_t> shown;
    int width = 0;
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ui.SetEnvironment("TALVO_WAVE_OUT", out);
        ASSERT_TRUE(ui.Start() && ui.WaitWindow("Keys")) << ui.Error();
        const UiWindow strip = ImportTone(ui, tone);
        ASSERT_TRUE(strip && ui.WaitIdle()) << ui.Error();
        width = strip.width;
        shown = group(ui, strip, 162 + 24);
        ASSERT_FALSE(Plain(shown)) << "no buttons in the band";
        ASSERT_NE(group(ui, strip, 162), shown) << "the group stands where it would without the read-out";
        ASSERT_TRUE(play(ui)) << ui.Error();
        EXPECT_TRUE(ui.WaitFor("a reading", [&] { return !Plain(ReadoutPixels(ui.Screenshot(), strip)); })) << ui.Error();

        EXPECT_EQ(switchB(ui, true), "");
        EXPECT_TRUE(ui.WaitFor("the group in the read-out's room", [&] { return group(ui, strip, 162) == shown; }))
            << ui.Error();
        ASSERT_TRUE(play(ui)) << ui.Error();
        EXPECT_EQ(group(ui, strip, 162), shown) << "a reading drawn over the group";

        EXPECT_EQ(switchB(ui, false), "");
        EXPECT_TRUE(ui.WaitFor("the group back", [&] { return group(ui, strip, 162 + 24) == shown; })) << ui.Error();
        ASSERT_TRUE(ui.DoubleClick(strip.x + strip.width - kReadoutFromRight + kReadoutWidth / 2, strip.y + 2 + 7))
            << ui.Error();
        EXPECT_TRUE(ui.WaitFor("the reading cleared", [&] { return Plain(ReadoutPixels(ui.Screenshot(), strip)); }))
            << ui.Error();
        ASSERT_TRUE(play(ui)) << ui.Error();
        EXPECT_TRUE(ui.WaitFor("a reading again", [&] { return !Plain(ReadoutPixels(ui.Screenshot(), strip)); }))
            << ui.Error();
        EXPECT_EQ(switchB(ui, true), "");
        ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project) && ui.WaitIdle()) << ui.Error();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(ui.Start() && ui.WaitWindow("switch.tvp - Track") && ui.WaitIdle()) << ui.Error();
    UiWindow strip;
    for (const UiWindow& w : ui.FindWindows("tone"))
        if (w.name == "tone") strip = w;
    ASSERT_TRUE(strip) << ui.WindowList();
    ASSERT_EQ(strip.width, width);
    EXPECT_TRUE(ui.WaitFor("reopened, the group in the read-out's room", [&] { return group(ui, strip, 162) == shown; }))
        << ui.Error();
    const std::vector<talvotest::UiMenuItem> items = OpenHeaderMeterMenu(ui);
    const talvotest::UiMenuItem* item = Item(items, "Second Meter S&witch");
    ASSERT_TRUE(item) << MenuText(items);
    EXPECT_FALSE(item->checked);
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// With the track meters hidden, switch B alone keeps the meter reading for the peak read-out: the
// tone (2 s at -30 dB, then 2 s at -12 dB) played, the read-out's tip gives sox's peak of the
// whole tone. With switch B off nothing reads: a play then leaves the read-out empty once the
// switch is on again, and a play of the quiet half alone reads the quiet half's peak, not the
// loud one played while the switch was off.
TEST(AudioStripUi, TheSecondMeterSwitchKeepsThePeakReadoutReadingWithTheMetersHidden) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    const std::string song = WriteSong(home), tone = home.file("tone.wav"), out = home.file("out.wav");
    const std::string quiet = home.file("quiet.wav");
    ASSERT_FALSE(song.empty());
    ASSERT_TRUE(WriteQuietThenLoud(home, 30, tone));
    const double wholePeak = SoxFigure(talvotest::ToolOutput("sox '" + tone + "' -n stats 2>&1"), "Pk lev dB");
    const double quietPeak = SoxFigure(talvotest::ToolOutput("sox '" + quiet + "' -n stats 2>&1"), "Pk lev dB");
    ASSERT_TRUE(std::isfinite(wholePeak) && std::isfinite(quietPeak));
    ASSERT_GT(wholePeak - quietPeak, 10.0);
    ASSERT_NO_FATAL_FAILURE(talvotest::PutHeaderToolFirst(home, "meter"));
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    UiWindow strip;
    ASSERT_TRUE(StartWithTone(ui, tone, out, &strip));
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    const std::vector<uint32_t> blank = ReadoutPixels(ui.Screenshot(), strip);
    ASSERT_TRUE(Plain(blank)) << "nothing read before the play";
    const auto choose = [&](const std::string& text, bool checked) {
        const std::vector<talvotest::UiMenuItem> items = OpenHeaderMeterMenu(ui);
        const talvotest::UiMenuItem* item = Item(items, text);
        if (!item) return "no " + text + ": " + MenuText(items);
        if (item->checked != checked) return text + (item->checked ? " checked" : " not checked");
        return ChooseItem(ui, items, text) ? std::string() : text + " not chosen: " + ui.Error();
    };
    const long rate = ByteRate(out);
    ASSERT_GT(rate, 0);
    const auto play = [&](double seconds) {
        const off_t start = FileSize(out);
        return ui.Key("ctrl+Home") && ui.OpenMenu("tp") &&
               ui.WaitFor("the tone played", [&] { return FileSize(out) >= start + off_t(seconds * double(rate)); }) &&
               ui.StopTransport() && ui.WaitIdle();
    };
    const int readoutX = strip.x + strip.width - kReadoutFromRight + kReadoutWidth / 2, readoutY = strip.y + 2 + 7;
    // The level the read-out's tip gives ("Peak = -12.0"), the pointer resting on the read-out.
    const auto tipLevel = [&] {
        double level = NAN;
        if (!ui.MouseMove(1270, 1015) || !ui.WaitNoWindow("Peak = ") || !ui.MouseMove(readoutX, readoutY)) return level;
        const UiWindow tip = ui.WaitWindow("Peak = ");
        if (tip) level = std::atof(tip.name.substr(tip.name.find("Peak = ") + 7).c_str());
        ui.MouseMove(1270, 1015);
        return level;
    };

    ASSERT_EQ(choose("Track &Meters", true), "");
    {
        const std::vector<talvotest::UiMenuItem> items = OpenHeaderMeterMenu(ui);
        const talvotest::UiMenuItem* item = Item(items, "Track &Meters");
        ASSERT_TRUE(item && !item->checked) << "the meters still shown: " << MenuText(items);
        ASSERT_TRUE(ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();
    }
    ASSERT_TRUE(play(3.5)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("a reading", [&] { return !Plain(ReadoutPixels(ui.Screenshot(), strip)); })) << ui.Error();
    EXPECT_NEAR(tipLevel(), wholePeak, 0.11) << ui.Error();

    // Cleared, then played with switch B off: nothing is read.
    ASSERT_TRUE(ui.DoubleClick(readoutX, readoutY)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the reading cleared", [&] { return ReadoutPixels(ui.Screenshot(), strip) == blank; }))
        << ui.Error();
    EXPECT_EQ(choose("Second Meter S&witch", true), "");
    ASSERT_TRUE(play(3.5)) << ui.Error();
    EXPECT_EQ(choose("Second Meter S&witch", false), "");
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(ReadoutPixels(ui.Screenshot(), strip), blank) << "a reading from the play with the switch off";
    ASSERT_TRUE(play(1.0)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("a reading again", [&] { return !Plain(ReadoutPixels(ui.Screenshot(), strip)); }))
        << ui.Error();
    EXPECT_NEAR(tipLevel(), quietPeak, 0.11) << ui.Error();
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// The tone is quiet but for a loud tenth of a second 2.25 s in (tick 4320 at 120 BPM, 960 a
// quarter). Played past it from the start, the read-out's "Go to Peak" moves the now time there,
// as the Go to Time dialog shows it: within one buffer of the device.
TEST(AudioStripUi, GoToPeakMovesTheNowTimeToThePeak) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    const std::string song = WriteSong(home), tone = home.file("tone.wav"), out = home.file("out.wav");
    const std::string before = home.file("before.wav"), loud = home.file("loud.wav"), after = home.file("after.wav");
    ASSERT_FALSE(song.empty());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + before + "' synth 2.25 sine 1000 gain -30").Ok());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + loud + "' synth 0.1 sine 1000 gain -6").Ok());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + after + "' synth 1.65 sine 1000 gain -30").Ok());
    ASSERT_TRUE(talvotest::RunTool("sox '" + before + "' '" + loud + "' '" + after + "' '" + tone + "'").Ok());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("TALVO_WAVE_OUT", out);
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Keys")) << ui.Error();
    const UiWindow strip = ImportTone(ui, tone);
    ASSERT_TRUE(strip) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    const std::vector<uint32_t> blank = ReadoutPixels(ui.Screenshot(), strip);
    const long rate = ByteRate(out);
    ASSERT_GT(rate, 0);
    const off_t start = FileSize(out);
    ASSERT_TRUE(ui.Key("ctrl+Home") && ui.OpenMenu("tp") &&
                ui.WaitFor("the tone played", [&] { return FileSize(out) >= start + off_t(3.5 * double(rate)); }) &&
                ui.StopTransport() &&
                ui.WaitFor("a reading", [&] { return ReadoutPixels(ui.Screenshot(), strip) != blank; }) && ui.WaitIdle())
        << ui.Error();
    // The now time the Go to Time dialog offers, in ticks from the start (4/4, 960 a quarter).
    auto nowTicks = [&] { return talvotest::NowTicksFromGoToTime(ui); };
    const long stopped = nowTicks();
    ASSERT_GE(stopped, 0) << ui.WindowList();
    ASSERT_TRUE(ui.Click(strip.x + strip.width - kReadoutFromRight + kReadoutWidth / 2, strip.y + 2 + 7, 3))
        << ui.Error();
    const std::vector<talvotest::UiMenuItem> items = ui.WaitMenu("&Go to Peak");
    ASSERT_EQ(items.size(), 1u);
    ASSERT_TRUE(ui.Click((items[0].left + items[0].right) / 2, (items[0].top + items[0].bottom) / 2) &&
                ui.WaitMenuClosed())
        << ui.Error();
    // 2.25 s is tick 4320; the reading is dated by the buffer it was measured in, and the first
    // loud frame may fall at the end of the one before: a buffer each way (at most 5120 frames,
    // 223 ticks).
    const long peak = nowTicks();
    EXPECT_GE(peak, 4320 - 223) << "from " << stopped;
    EXPECT_LE(peak, 4320 + 223) << ui.WindowList();
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// The foot of the console's audio strip meter: the lowest row of the meter's frame colour in a
// run of 40 or more down one column of the strip.
int ConsoleMeterBottom(const UiScreenshot& shot, const UiWindow& strip) {
    constexpr uint32_t kMeterFrame = 0x202020;
    int bottom = -1;
    for (int x = strip.x; x < strip.x + strip.width; ++x)
        for (int y = strip.y, run = 0; y < strip.y + strip.height; ++y) {
            run = (shot.At(x, y) & 0xFFFFFF) == kMeterFrame ? run + 1 : 0;
            if (run >= 40) bottom = std::max(bottom, y);
        }
    return bottom;
}

// The tone played leaves its peak on the track window's read-out. The console opened beside it
// (Window > Tile) leaves the reading alone; a double click on the console strip's read-out, under
// its meter, clears it in the track window too.
TEST(AudioStripUi, PeaksClearedInTheConsoleGoFromTheTrackWindowToo) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    const std::string song = WriteSong(home), tone = home.file("tone.wav"), out = home.file("out.wav");
    ASSERT_FALSE(song.empty());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 8 sine 1000 gain -6").Ok());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    UiWindow strip;
    ASSERT_TRUE(StartWithTone(ui, tone, out, &strip)) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("vc") && ui.WaitWindow("audiotrackstrip") && ui.OpenMenu("wt") && ui.WaitIdle())
        << ui.Error() << ui.WindowList();
    strip = StripNamed(ui, "tone");
    const UiWindow console = ui.WaitWindow("audiotrackstrip");
    ASSERT_TRUE(strip && console) << ui.WindowList();
    const std::vector<uint32_t> tiled = ReadoutPixels(ui.Screenshot(), strip);
    ASSERT_TRUE(std::all_of(tiled.begin(), tiled.end(), [&](uint32_t c) { return c == tiled[0]; }))
        << "the track window's read-out in sight and blank: " << ui.WindowList();
    const int meterBottom = ConsoleMeterBottom(ui.Screenshot(), console);
    ASSERT_GT(meterBottom, console.y) << "the console strip's meter";

    ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("a reading", [&] { return ReadoutPixels(ui.Screenshot(), strip) != tiled; })) << ui.Error();
    ASSERT_TRUE(ui.StopTransport()) << ui.Error();
    const std::vector<uint32_t> reading = ReadoutPixels(ui.Screenshot(), strip);
    EXPECT_NE(reading, tiled) << "the peak stays when the transport stops";

    ASSERT_TRUE(ui.DoubleClick(console.x + console.width - 8, meterBottom + 9)) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the track window's reading cleared",
                           [&] { return ReadoutPixels(ui.Screenshot(), strip) == tiled; }))
        << ui.Error();
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

}  // namespace

namespace {

// The phase and interleave row: the phase lamp in its framed box at the row's left, the
// interleave switch 3 pixels right of it, a framed box filled in one colour but for its word. On
// the row's top line the two frames are the first and the last runs of one colour, other than
// the strip's ground, at least 8 pixels long; the switch's fill shows on the row's third line.
struct StreamButtons {
    int phaseX = -1, interleaveX = -1, y = -1;
    uint32_t phase = 0, interleave = 0;  // the lamp's centre, the switch's fill
};
StreamButtons StreamButtonsOf(const UiScreenshot& shot, const UiWindow& s, int row = kPhaseRow) {
    StreamButtons b;
    const int top = s.y + kRowTop + kRowStep * row, line = top + 2;
    const uint32_t ground = shot.At(s.x + 1, top) & 0xFFFFFF;
    std::vector<std::pair<int, int>> runs;  // [left, right)
    for (int x = s.x + 2; x < s.x + s.width - 2;) {
        const uint32_t c = shot.At(x, top) & 0xFFFFFF;
        int end = x + 1;
        while (end < s.x + s.width - 2 && (shot.At(end, top) & 0xFFFFFF) == c) ++end;
        if (c != ground && end - x >= 8) runs.emplace_back(x, end);
        x = end;
    }
    if (runs.size() < 2) return b;
    b.phaseX = (runs.front().first + runs.front().second) / 2;
    b.interleaveX = (runs.back().first + runs.back().second) / 2;
    b.y = top + kRowHeight / 2;
    b.phase = shot.At(b.phaseX, b.y) & 0xFFFFFF;
    b.interleave = shot.At(b.interleaveX, line) & 0xFFFFFF;
    return b;
}

double SoxStat(const std::string& file, const std::string& effects, const std::string& name) {
    return SoxFigure(talvotest::ToolOutput("sox " + file + " -n " + effects + " stats 2>&1"), name);
}

// The tone has 1000 Hz on its left and 1500 Hz on its right, each at -12 dB. Exported as the
// track plays it: in phase the export is the tone; with the phase inverted it cancels the tone
// when the two are mixed; in mono both sides carry the mean of the two, 3 dB lower in RMS than
// a side played in stereo. Each click is one step of the undo history: undone, the project saves
// as before it, redone as after it, byte for byte; saved, closed and opened again, the track
// plays inverted and in mono still.
TEST(AudioStripUi, PhaseAndInterleaveAreHeardSavedAndEachClickIsOneUndoStep) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    const std::string song = WriteSong(home), tone = home.file("tone.wav"), project = home.file("phase.tvp");
    ASSERT_FALSE(song.empty());
    ASSERT_TRUE(
        talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 2 sine 1000 sine 1500 gain -12").Ok());
    const std::string normal = home.file("normal.wav"), inverted = home.file("inverted.wav");
    const std::string mono = home.file("mono.wav"), reopened = home.file("reopened.wav");
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Keys")) << ui.Error();
        const UiWindow strip = ImportTone(ui, tone);
        ASSERT_TRUE(strip) << ui.Error();
        ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
        const auto saved = [&] { return ui.OpenMenu("fs") && ui.WaitIdle() ? talvotest::ClipsProjectBytes(project) : ""; };
        const std::string before = saved();
        const StreamButtons start = StreamButtonsOf(ui.Screenshot(), strip);
        ASSERT_GE(start.interleaveX, 0) << "no interleave switch in the phase row";
        ASSERT_TRUE(talvotest::ExportWave(ui, normal)) << ui.Error();

        // A click on the lamp inverts the phase: the lamp lights.
        ASSERT_TRUE(ui.Click(start.phaseX, start.y)) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the phase lamp lit",
                               [&] { return StreamButtonsOf(ui.Screenshot(), strip).phase != start.phase; }))
            << ui.Error();
        EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Track Phase");
        const std::string phased = saved();
        EXPECT_NE(phased, before) << "the inverted phase is saved";
        ASSERT_TRUE(talvotest::ExportWave(ui, inverted)) << ui.Error();

        // A click on the switch plays the track in mono.
        ASSERT_TRUE(ui.Click(start.interleaveX, start.y)) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the switch shows mono", [&] {
            return StreamButtonsOf(ui.Screenshot(), strip).interleave != start.interleave;
        })) << ui.Error();
        EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Track Interleave");
        const std::string monoSaved = saved();
        EXPECT_NE(monoSaved, phased) << "the mono play is saved";
        ASSERT_TRUE(talvotest::ExportWave(ui, mono)) << ui.Error();

        // Undone one by one, the saves go back; redone, they come again.
        ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
        EXPECT_TRUE(ui.WaitFor("stereo again", [&] {
            return StreamButtonsOf(ui.Screenshot(), strip).interleave == start.interleave;
        })) << ui.Error();
        EXPECT_TRUE(saved() == phased) << "the interleave click undone";
        ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
        EXPECT_TRUE(ui.WaitFor("the lamp dark again",
                               [&] { return StreamButtonsOf(ui.Screenshot(), strip).phase == start.phase; }))
            << ui.Error();
        EXPECT_TRUE(saved() == before) << "the phase click undone";
        ASSERT_TRUE(ui.OpenMenu("er") && ui.OpenMenu("er")) << ui.Error();
        EXPECT_TRUE(ui.WaitFor("inverted and mono again", [&] {
            const StreamButtons now = StreamButtonsOf(ui.Screenshot(), strip);
            return now.phase != start.phase && now.interleave != start.interleave;
        })) << ui.Error();
        EXPECT_TRUE(saved() == monoSaved) << "both clicks redone";
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {project});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("phase.tvp - Track")) << ui.Error();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        ASSERT_TRUE(talvotest::ExportWave(ui, reopened)) << ui.Error();
        EXPECT_EQ(ui.Quit(), 0) << "opened and exported, the project has no changes to save: " << ui.Error();
    }

    const std::string n = "'" + normal + "'", t = "'" + tone + "'", i = "'" + inverted + "'", m = "'" + mono + "'";
    const std::string r = "'" + reopened + "'";
    // In phase the export is the tone: mixed with the tone inverted by sox, nothing is left.
    EXPECT_LE(SoxStat("-m " + n + " -v -1 " + t, "", "RMS lev dB"), -80.0) << "the export in phase is the tone";
    // Inverted it cancels the tone itself, and is as loud.
    EXPECT_LE(SoxStat("-m " + i + " " + t, "", "RMS lev dB"), -80.0) << "the inverted export cancels the tone";
    EXPECT_NEAR(SoxStat(i, "", "RMS lev dB"), SoxStat(n, "", "RMS lev dB"), 0.1);
    // In mono the two sides are the same, and their RMS the mean of two uncorrelated tones'.
    EXPECT_LE(SoxStat(m, "remix 1,2v-1", "RMS lev dB"), -80.0) << "the mono export has one channel on both sides";
    EXPECT_GT(SoxStat(n, "remix 1,2v-1", "RMS lev dB"), -30.0) << "the stereo export's sides differ";
    EXPECT_NEAR(SoxStat(m, "remix 1", "RMS lev dB"), SoxStat(n, "remix 1", "RMS lev dB") - 3.01, 0.2);
    // The mono mean of the inverted tone: mixed with the tone's own mean, nothing is left.
    EXPECT_LE(SoxStat("-m " + m + " " + t, "remix 1v0.5,2v0.5 remix 1", "RMS lev dB"), -80.0);
    // Opened again, the track plays as it was saved: inverted and in mono.
    EXPECT_LE(SoxStat("-m " + r + " -v -1 " + m, "", "RMS lev dB"), -80.0) << "the reopened project plays as saved";
}

// The lamp's or the switch's control menu, Gang: a new gang of that name, made through New Gang
// and its name typed over the one the dialog offers, or the one the submenu lists by that name
// (after New Gang, Save Quick Gang as Gang and the separator; a star marks a gang with members).
bool JoinGang(UiSession& ui, int x, int y, const std::string& name, bool make) {
    if (!ui.Click(x, y, 3) || ui.WaitMenu("&Gang").empty() || !ui.Key("g")) return false;
    const std::vector<talvotest::UiMenuItem> items = ui.WaitMenu("New Gang...");
    if (make)
        return ui.Key("Return") && ui.WaitWindow("Gang Properties") && ui.Type(name) && ui.Key("Return") &&
               ui.WaitNoWindow("Gang Properties") && ui.WaitIdle();
    for (size_t i = 3; i < items.size(); ++i)
        if (items[i].text == name || items[i].text == name + "*")
            return ui.Click((items[i].left + items[i].right) / 2, (items[i].top + items[i].bottom) / 2) &&
                   ui.WaitMenuClosed() && ui.WaitIdle();
    ui.Key("Escape Escape");
    return false;
}

// Two tracks of the same tone, their phase lamps in one gang and their interleave switches in
// another: the second track takes what a click on the first's lamp or switch gives the group, as a
// value of its own group, not as a click of its own. Its faces show it, and both tracks play so:
// the export is twice the tone before, twice its inverted mono mean after the two clicks. Each
// undo gives the second track back as well and the project saves as before the clicks, byte for
// byte, and each redo as after them. Saved inverted and in mono and opened again, the buttons bind to groups that hold what
// the tracks play, and the binding writes nothing: the faces show it, the export plays it, and
// the project has no changes to save.
TEST(AudioStripUi, GangedPhaseAndInterleaveFollowTheirGroupsAndTheBindingWritesNothing) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    const std::string song = WriteSong(home), tone = home.file("tone.wav"), tone2 = home.file("tone2.wav");
    const std::string project = home.file("ganged.tvp");
    ASSERT_FALSE(song.empty());
    ASSERT_TRUE(
        talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 2 sine 1000 sine 1500 gain -12").Ok());
    ASSERT_TRUE(talvotest::RunTool("cp '" + tone + "' '" + tone2 + "'").Ok());
    const std::string plain = home.file("plain.wav"), followed = home.file("followed.wav");
    const std::string undone = home.file("undone.wav"), reopened = home.file("reopened.wav");
    // The phase and interleave row first in the audio strips, so that it shows on strips of the
    // height a new track gets.
    {
        std::ofstream ini(home.file("FENWIRTH.INI"));
        ini << "[Audio Widgets]\n";
        const char* order[] = {"Interleave", "volume", "pan", "Trim", "Input", "Output", "FX", "Aux"};
        for (int w = 0; w < 8; ++w) ini << "W" << w << "=" << order[w] << "\n";
    }
    const auto buttonsOf = [](UiSession& ui, const UiWindow& s) { return StreamButtonsOf(ui.Screenshot(), s, 0); };
    StreamButtons normal;  // the second strip's faces in phase and in stereo
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Keys")) << ui.Error();
        ASSERT_TRUE(ImportAudio(ui, tone, "tone")) << ui.Error();
        ASSERT_TRUE(ImportAudio(ui, tone2, "tone2")) << ui.Error();
        // The strips fitted to the pane, tall enough for the first row above the meter.
        ASSERT_TRUE(ui.Key("ctrl+shift+h")) << ui.Error();
        UiWindow first, second;
        ASSERT_TRUE(ui.WaitFor("the strips fitted", [&] {
            first = StripNamed(ui, "tone");
            second = StripNamed(ui, "tone2");
            return first.height > kRowTop + kRowStep * 3 && second.height > kRowTop + kRowStep * 3;
        })) << ui.WindowList();
        const StreamButtons a = buttonsOf(ui, first), b = buttonsOf(ui, second);
        ASSERT_GE(a.interleaveX, 0) << "no phase row on the first strip";
        ASSERT_GE(b.interleaveX, 0) << "no phase row on the second strip";
        // The second strip's buttons first, so that its faces are read without the focus.
        ASSERT_TRUE(JoinGang(ui, b.phaseX, b.y, "Phases", true)) << ui.Error();
        ASSERT_TRUE(JoinGang(ui, b.interleaveX, b.y, "Channels", true)) << ui.Error();
        ASSERT_TRUE(JoinGang(ui, a.phaseX, a.y, "Phases", false)) << ui.Error();
        ASSERT_TRUE(JoinGang(ui, a.interleaveX, a.y, "Channels", false)) << ui.Error();
        normal = buttonsOf(ui, second);
        ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
        const auto saved = [&] { return ui.OpenMenu("fs") && ui.WaitIdle() ? talvotest::ClipsProjectBytes(project) : ""; };
        const std::string before = saved();
        ASSERT_TRUE(talvotest::ExportWave(ui, plain)) << ui.Error();

        const auto secondShows = [&](bool inverted, bool mono) {
            const StreamButtons now = buttonsOf(ui, second);
            return (now.phase != normal.phase) == inverted && (now.interleave != normal.interleave) == mono;
        };
        ASSERT_TRUE(ui.Click(a.phaseX, a.y)) << ui.Error();
        EXPECT_TRUE(ui.WaitFor("the second lamp follows", [&] { return secondShows(true, false); })) << ui.Error();
        ASSERT_TRUE(ui.Click(a.interleaveX, a.y)) << ui.Error();
        EXPECT_TRUE(ui.WaitFor("the second switch follows", [&] { return secondShows(true, true); })) << ui.Error();
        EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Track Interleave") << "the second track files no step";
        const std::string after = saved();
        EXPECT_NE(after, before);
        ASSERT_TRUE(talvotest::ExportWave(ui, followed)) << ui.Error();

        ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
        EXPECT_TRUE(ui.WaitFor("the second switch in stereo again", [&] { return secondShows(true, false); }))
            << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
        EXPECT_TRUE(ui.WaitFor("the second lamp in phase again", [&] { return secondShows(false, false); }))
            << ui.Error();
        EXPECT_TRUE(saved() == before) << "both clicks undone, the second track's with them";
        ASSERT_TRUE(talvotest::ExportWave(ui, undone)) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("er") && ui.OpenMenu("er")) << ui.Error();
        EXPECT_TRUE(ui.WaitFor("both redone on the second strip", [&] { return secondShows(true, true); }))
            << ui.Error();
        EXPECT_TRUE(saved() == after) << "both clicks redone, the second track's with them";
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    const std::string savedBytes = talvotest::ClipsProjectBytes(project);
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {project});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("ganged.tvp - Track")) << ui.Error();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        const UiWindow second = StripNamed(ui, "tone2");
        ASSERT_TRUE(second) << ui.WindowList();
        // The strips open at the heights they were saved with: the first row shows.
        const StreamButtons now = buttonsOf(ui, second);
        EXPECT_NE(now.phase, normal.phase) << "the lamp shows the inverted phase";
        EXPECT_NE(now.interleave, normal.interleave) << "the switch shows mono";
        ASSERT_TRUE(talvotest::ExportWave(ui, reopened)) << ui.Error();
        EXPECT_EQ(ui.FindWindows("ganged.tvp* - Track").size(), 0u) << "the binding changed the project";
        EXPECT_EQ(ui.Quit(), 0) << "opened and exported, the project has no changes to save: " << ui.Error();
    }
    EXPECT_TRUE(talvotest::ClipsProjectBytes(project) == savedBytes);

    const std::string t = "'" + tone + "'";
    const auto q = [](const std::string& f) { return "'" + f + "'"; };
    // Both tracks as imported: twice the tone.
    EXPECT_LE(SoxStat("-m " + q(plain) + " -v -2 " + t, "", "RMS lev dB"), -80.0) << "two tracks of the tone";
    // Both inverted and in mono: twice the inverted mean of the tone's two sides on each side;
    // one track alone following would leave one tone or its difference from the mean.
    const std::string mean = " remix 1v0.5,2v0.5 remix 1";
    EXPECT_LE(SoxStat("-m " + q(followed) + " -v 2 " + t, mean, "RMS lev dB"), -80.0) << "both follow";
    EXPECT_LE(SoxStat(q(followed), "remix 1,2v-1", "RMS lev dB"), -80.0) << "both in mono";
    EXPECT_LE(SoxStat("-m " + q(undone) + " -v -2 " + t, "", "RMS lev dB"), -80.0) << "both undone";
    EXPECT_LE(SoxStat("-m " + q(reopened) + " -v -1 " + q(followed), "", "RMS lev dB"), -80.0)
        << "the reopened project plays as saved";
}

// Two strips' tracks as a user picks them in the pane: a click on the first's number box, Shift
// on the second's. The cross of the selection shows on both.
bool SelectBoth(UiSession& ui, const UiWindow& first, const UiWindow& second) {
    const auto selected = [](const UiScreenshot& shot, const UiWindow& s) {
        for (int x = s.x; x < s.x + 80 && x < s.x + s.width; ++x)
            if ((shot.At(x, s.y + 9) & 0xFFFFFF) == 0xE8E8E8u) return true;
        return false;
    };
    return ui.Click(first.x + 17, first.y + 5) && ui.ClickWith(second.x + 17, second.y + 5, "shift") &&
           ui.WaitFor("both tracks selected", [&] {
               const UiScreenshot shot = ui.Screenshot();
               return selected(shot, first) && selected(shot, second);
           });
}

// The volume bars' fills of two strips, read from one screenshot.
std::pair<FillRun, FillRun> VolumeFills(UiSession& ui, const UiWindow& first, const UiWindow& second) {
    const UiScreenshot shot = ui.Screenshot();
    return std::make_pair(FillOf(shot, first, kVolumeRow), FillOf(shot, second, kVolumeRow));
}

// Two tracks of tones apart, both fitted to the pane; their strips.
::testing::AssertionResult StartWithTwoTones(UiSession& ui, const std::string& tone, const std::string& tone2,
                                             UiWindow* first, UiWindow* second) {
    if (!ui.Start() || !ui.WaitWindow("Keys") || !ImportAudio(ui, tone, "tone") || !ImportAudio(ui, tone2, "tone2") ||
        !ui.Key("ctrl+shift+h"))
        return ::testing::AssertionFailure() << ui.Error();
    if (!ui.WaitFor("the strips fitted", [&] {
            *first = StripNamed(ui, "tone");
            *second = StripNamed(ui, "tone2");
            return first->height > kRowTop + kRowStep * 2 && second->height > kRowTop + kRowStep * 2;
        }))
        return ::testing::AssertionFailure() << ui.WindowList();
    return ::testing::AssertionSuccess();
}

// With two tracks selected, a Ctrl-drag on the first's volume bar moves the second's with it,
// and so does a page step with Ctrl held: the fills stay equal, and the export is both tones at
// one gain (it nulls against the two sources at the gain its peak gives). Undo takes both bars
// back and the project saves as before the drag, byte for byte; redo as after it. Without Ctrl a
// drag and a step move the first bar alone.
TEST(AudioStripUi, CtrlOnABarOfOneOfTheSelectedStripsMovesThatBarOnEachOfThem) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    const std::string song = WriteSong(home), tone = home.file("tone.wav"), tone2 = home.file("tone2.wav");
    const std::string project = home.file("quick.tvp"), mixed = home.file("mixed.wav");
    ASSERT_FALSE(song.empty());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 2 sine 1000 gain -12").Ok());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone2 + "' synth 2 sine 1500 gain -12").Ok());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    UiWindow first, second;
    ASSERT_TRUE(StartWithTwoTones(ui, tone, tone2, &first, &second));
    const auto fills = [&] { return VolumeFills(ui, first, second); };
    const auto [a0, b0] = fills();
    ASSERT_GT(a0.width(), 40) << "unity fills most of the bar";
    ASSERT_EQ(a0.width(), b0.width());
    ASSERT_TRUE(SelectBoth(ui, first, second)) << ui.Error();
    const int y = RowY(first, kVolumeRow);
    // The bar focused as the drag leaves it, so that the window's state saves the same.
    ASSERT_TRUE(ui.Click(a0.right - 10, y)) << ui.Error();
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
    const auto saved = [&] { return ui.OpenMenu("fs") && ui.WaitIdle() ? talvotest::ClipsProjectBytes(project) : ""; };
    const std::string before = saved();

    // A Ctrl-drag of 120 pixels to the left: both fills shorter, and equal.
    ASSERT_TRUE(talvotest::DragInSteps(ui, a0.right - 10, y, -120, 60, "ctrl")) << ui.Error();
    FillRun a, b;
    EXPECT_TRUE(ui.WaitFor("both bars lowered", [&] {
        std::tie(a, b) = fills();
        return a.width() < a0.width() - 8 && b.width() == a.width();
    })) << a.width() << " " << b.width() << " from " << a0.width();
    const FillRun dragged = a;
    const std::string after = saved();
    EXPECT_NE(after, before);

    // Both tracks at one gain g < 1: the export less g times each source leaves nothing.
    ASSERT_TRUE(talvotest::ExportWave(ui, mixed)) << ui.Error();
    const double peak = SoxStat("'" + mixed + "'", "remix 1", "Pk lev dB");
    const double sources = SoxStat("-m -v 1 '" + tone + "' -v 1 '" + tone2 + "'", "remix 1", "Pk lev dB");
    const double g = std::pow(10.0, (peak - sources) / 20.0);
    EXPECT_LT(g, 0.9) << peak << " " << sources;
    char v[32];
    std::snprintf(v, sizeof v, "%.6f", -g);
    EXPECT_LE(SoxStat("-m '" + mixed + "' -v " + v + " '" + tone + "' -v " + v + " '" + tone2 + "'", "", "RMS lev dB"),
              -60.0)
        << "the two tracks at different gains";

    // Undo and redo take both bars along.
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("both bars at unity again", [&] {
        std::tie(a, b) = fills();
        return a.width() == a0.width() && b.width() == b0.width();
    })) << a.width() << " " << b.width();
    EXPECT_TRUE(saved() == before) << "the undone drag saves as before it";
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("both bars lowered again", [&] {
        std::tie(a, b) = fills();
        return a.width() == dragged.width() && b.width() == dragged.width();
    })) << a.width() << " " << b.width();
    EXPECT_TRUE(saved() == after) << "the redone drag saves as after it";

    // A page step with Ctrl held on the focused bar moves both; without Ctrl the first alone.
    ASSERT_TRUE(ui.Click(dragged.right - 10, y) && ui.Key("ctrl+bracketleft")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("both bars a page lower", [&] {
        std::tie(a, b) = fills();
        return a.width() < dragged.width() && b.width() == a.width();
    })) << a.width() << " " << b.width() << " from " << dragged.width();
    const FillRun stepped = b;
    ASSERT_TRUE(ui.Key("bracketleft")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the first bar a page lower", [&] { return (a = fills().first).width() < stepped.width(); }))
        << a.width();
    ASSERT_TRUE(talvotest::DragInSteps(ui, a.right - 10, y, -60, 60)) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the first bar lower still", [&] { return (a = fills().first).width() < stepped.width() - 4; }))
        << a.width();
    EXPECT_EQ(fills().second.width(), stepped.width()) << "the second bar moved without Ctrl";
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// Two volume bars in one gang, one track selected: a page step on the first moves both; with
// Ctrl held the first steps alone, the second stays; the next plain step moves both again. A
// Ctrl-drag moves the first alone too, and so does its undo.
TEST(AudioStripUi, APageStepWithCtrlHeldMovesAGangedBarWithoutItsGang) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    const std::string song = WriteSong(home), tone = home.file("tone.wav"), tone2 = home.file("tone2.wav");
    ASSERT_FALSE(song.empty());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 1 sine 1000 gain -12").Ok());
    ASSERT_TRUE(talvotest::RunTool("cp '" + tone + "' '" + tone2 + "'").Ok());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    UiWindow first, second;
    ASSERT_TRUE(StartWithTwoTones(ui, tone, tone2, &first, &second));
    const auto fills = [&] { return VolumeFills(ui, first, second); };
    const auto [a0, b0] = fills();
    ASSERT_GT(a0.width(), 40);
    const int y = RowY(first, kVolumeRow);
    ASSERT_TRUE(JoinGang(ui, b0.left + 10, y - first.y + second.y, "Levels", true)) << ui.Error();
    ASSERT_TRUE(JoinGang(ui, a0.left + 10, y, "Levels", false)) << ui.Error();
    // Only the first track selected: there is no quick gang to make.
    ASSERT_TRUE(ui.Click(first.x + 17, first.y + 5) && ui.Click(a0.left + 10, y)) << ui.Error();

    FillRun a, b;
    ASSERT_TRUE(ui.Key("bracketleft")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("both bars a page lower", [&] {
        std::tie(a, b) = fills();
        return a.width() < a0.width() && b.width() == a.width();
    })) << a.width() << " " << b.width() << " from " << a0.width();
    const FillRun ganged = b;
    ASSERT_TRUE(ui.Key("ctrl+bracketleft")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the first bar a page lower", [&] { return (a = fills().first).width() < ganged.width(); }))
        << a.width();
    EXPECT_EQ(fills().second.width(), ganged.width()) << "the Ctrl step moved the second bar";
    ASSERT_TRUE(ui.Key("bracketleft")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the second bar follows again", [&] { return (b = fills().second).width() < ganged.width(); }))
        << b.width() << " from " << ganged.width();
    // A Ctrl-drag moves the first alone, and its undo takes only the first back.
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    const auto [a1, b1] = fills();
    ASSERT_TRUE(talvotest::DragInSteps(ui, a1.right - 10, y, -60, 60, "ctrl")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the first bar lower", [&] { return (a = fills().first).width() < a1.width() - 4; })) << a.width();
    EXPECT_EQ(fills().second.width(), b1.width()) << "the Ctrl-drag moved the second bar";
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the first bar back", [&] { return (a = fills().first).width() == a1.width(); })) << a.width();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(fills().second.width(), b1.width()) << "the undo moved the second bar, which the drag left";
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// The volume bar assigned to controller 7 on channel 1 through its menu's Remote Control: CC 7
// played into the virtual input moves the bar's fill to the share of the bar the value gives:
// none for 0, the whole bar for 127, 64/127 of it for 64.
TEST(AudioStripUi, TheVolumeBarFollowsItsControllerToTheShareTheValueGives) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    const std::string song = WriteSong(home), tone = home.file("tone.wav"), arrivals = home.file("midi-arrivals.txt");
    ASSERT_FALSE(song.empty());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 1 sine 1000 gain -12").Ok());
    std::ofstream(home.file("REDOZO.INI")) << "[MIDI Input Devices]\n0=Virtual MIDI In 2\nMaxInPort=0\n";
    std::ofstream(arrivals).flush();
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("TALVO_MIDI_ARRIVALS", arrivals);
    ui.SetDeadline(20000);
    UiWindow strip;
    ASSERT_TRUE(StartWithTone(ui, tone, "", &strip));
    const FillRun start = FillOf(ui.Screenshot(), strip, kVolumeRow);
    ASSERT_GT(start.width(), 20) << "unity at the start";
    ASSERT_TRUE(ui.Click(start.left + 10, RowY(strip, kVolumeRow), 3) && !ui.WaitMenu("&Remote Control...").empty())
        << ui.Error();
    ASSERT_TRUE(ui.Key("r") && ui.WaitWindow("Remote Control")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+c") && ui.Key("Tab") && ui.Key("Home shift+End") && ui.Type("7") && ui.Key("Return") &&
                ui.WaitNoWindow("Remote Control"))
        << ui.Error() << ui.WindowList();
    auto fillAfter = [&](int value, const std::string& what, auto settled) {
        char bytes[16];
        std::snprintf(bytes, sizeof bytes, "B0 07 %02X", value);
        std::ofstream(arrivals, std::ios::app) << "play 1 " << bytes << "\n";
        FillRun fill;
        EXPECT_TRUE(ui.WaitFor(what, [&] { return settled(fill = FillOf(ui.Screenshot(), strip, kVolumeRow)); }))
            << fill.left << ".." << fill.right;
        return fill;
    };
    const FillRun full = fillAfter(127, "the whole bar", [&](const FillRun& f) { return f.width() > start.width(); });
    fillAfter(0, "no fill", [&](const FillRun& f) { return f.width() < 2; });
    const int half = int(std::lround(full.width() * 64.0 / 127));
    const FillRun mid = fillAfter(64, "64/127 of the bar", [&](const FillRun& f) { return std::abs(f.width() - half) <= 1; });
    EXPECT_EQ(mid.left, full.left) << "filled from the bar's left end";
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

}  // namespace
