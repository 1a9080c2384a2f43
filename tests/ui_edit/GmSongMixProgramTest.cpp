// A General MIDI song mixed down as a user renders one: File > Open of a two-track song, Insert >
// Soft Synths > GM Synth, each track's output chosen on its strip, File > Export Audio. A track
// playing the rack's synth is in the export, its notes' energy in their band where the song has
// them and silence where it has none; a track left on a MIDI output port is not (a port plays
// outside the program, so nothing of it can be mixed). Bounce to Track(s) renders them alike.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/GmReference.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiBounce.h"
#include "tests/support/UiSession.h"
#include "tests/support/UiSoftSynth.h"
#include "tests/support/UiStripBin.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;

// 120 BPM, 960 ticks a quarter: "Bass" plays C2 (65 Hz) from 0.5 s to 1 s on channel 1, "Lead"
// C6 (1047 Hz) from 2 s to 2.5 s on channel 2; Lead's pedal-up at 4 s makes the song four
// seconds long, for the notes to ring out in it.
std::string GmMixSong(const talvotest::TempDir& home) {
    const std::string csv = home.file("song.csv"), song = home.file("song.mid");
    std::ofstream(csv) << "0, 0, Header, 1, 3, 960\n"
                          "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 7680, End_track\n"
                          "2, 0, Start_track\n2, 0, Title_t, \"Bass\"\n2, 960, Note_on_c, 0, 36, 110\n"
                          "2, 1920, Note_off_c, 0, 36, 0\n2, 7680, End_track\n"
                          "3, 0, Start_track\n3, 0, Title_t, \"Lead\"\n3, 3840, Note_on_c, 1, 84, 110\n"
                          "3, 4800, Note_off_c, 1, 84, 0\n3, 7680, Control_c, 1, 64, 0\n3, 7680, End_track\n"
                          "0, 0, End_of_file\n";
    return talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok() ? song : std::string();
}

off_t GmMixFileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// The RMS level in dB of a stretch of the file through a sox filter ("lowpass 300": the bass
// note's band; "highpass 700": the lead's); -inf for digital silence.
double GmMixBandDb(const std::string& wav, double from, double seconds, const std::string& filter) {
    const std::string v = talvotest::ToolFirstLine("sox '" + wav + "' -n trim " + std::to_string(from) + " " +
                                                   std::to_string(seconds) + " " + filter +
                                                   " stat 2>&1 | sed -n 's/^RMS *amplitude: *//p'");
    if (v.empty()) return NAN;
    const double rms = std::stod(v);
    return rms > 0.0 ? 20.0 * std::log10(rms) : -INFINITY;
}

// Insert > Soft Synths > GM Synth with the options as they come.
bool GmMixInsertSynth(UiSession& ui) {
    if (!ui.OpenMenu("i")) return false;
    const auto insert = ui.WaitMenu("Soft Synths");
    if (!talvotest::ChooseMenuItem(ui, insert, "&Soft Synths")) return false;
    const auto synths = ui.WaitMenu("GM Synth");
    if (!talvotest::ChooseMenuItem(ui, synths, "GM Synth") || !ui.WaitMenuClosed()) return false;
    return ui.WaitWindow("Insert Soft Synth Options") && ui.Key("Return") &&
           ui.WaitNoWindow("Insert Soft Synth Options") && ui.WaitIdle();
}

// The named track's output (its maximized strip's fifth row) set to the synth; the strip
// minimized again (the button before the maximize one), for the next strip to show.
::testing::AssertionResult GmMixPlayOnSynth(UiSession& ui, const std::string& track) {
    const UiWindow strip = talvotest::MaximizeStrip(ui, track);
    if (!strip) return ::testing::AssertionFailure() << "no strip " << track << ": " << ui.WindowList();
    if (!ui.DoubleClick(strip.x + 20, strip.y + 20 + 16 * 4 + 7)) return ::testing::AssertionFailure() << ui.Error();
    const auto outputs = ui.WaitMenu("2-GM Synth 1");
    if (!talvotest::ChooseMenuItem(ui, outputs, "2-GM Synth 1"))
        return ::testing::AssertionFailure() << talvotest::MenuItemsText(outputs) << ui.Error();
    if (!ui.WaitMenuClosed() || !ui.WaitIdle()) return ::testing::AssertionFailure() << ui.Error();
    if (!ui.Click(strip.x + strip.width - 2 - 16 - 8, strip.y + 3 + 6) ||
        !ui.WaitFor("the strip minimized", [&] { return talvotest::StripNamed(ui, track).height < strip.height; }))
        return ::testing::AssertionFailure() << ui.WindowList();
    return ::testing::AssertionSuccess();
}

// File > Export Audio into path: a plain wave file, stereo, 32-bit floats (no dither).
bool GmMixExport(UiSession& ui, const std::string& path) {
    return ui.OpenMenu("fe") && ui.WaitWindow("Export Audio") && ui.Key("alt+n") && ui.Key("Home shift+End") &&
           ui.Type(path) && ui.Key("alt+t") && ui.Key("Home") && ui.Key("alt+c") && ui.Key("Home Down") &&
           ui.Key("alt+b") && ui.Key("Home Down Down") && ui.Key("Return") && ui.WaitNoWindow("Export Audio") &&
           ui.WaitIdle() && ui.WaitFor("the exported file", [&] { return GmMixFileSize(path) > 44; });
}

// The levels of a mix of the song against the song's notes, stretch by stretch: the bass note
// heard in its band, the lead's heard in its own when it is in the mix and silent when not,
// silence before the first note and once both have rung out. Levels in dB: a note heard is above
// -55, silence below -70 (a rung-out tail) or digital.
void GmMixExpectLevels(const std::string& file, bool leadIn) {
    SCOPED_TRACE(file);
    struct Stretch {
        const char* what;
        double from, seconds;
        const char* filter;
        bool heard;
    };
    const Stretch table[] = {
        {"before the first note", 0.0, 0.45, "", false},
        {"the bass note's band", 0.55, 0.4, "lowpass 300", true},
        {"the lead note's band", 2.05, 0.4, "highpass 700", leadIn},
        {"after both rang out", 3.5, 0.5, "", false},
    };
    EXPECT_EQ(talvotest::ToolOutput("soxi -s '" + file + "'"), "176400\n");
    for (const Stretch& s : table) {
        SCOPED_TRACE(s.what);
        const double db = GmMixBandDb(file, s.from, s.seconds, s.filter);
        if (s.heard)
            EXPECT_GE(db, -55.0);
        else
            EXPECT_LT(db, -70.0);
    }
}

// The program on the song with the synth inserted from the Insert menu.
::testing::AssertionResult GmMixStart(UiSession& ui) {
    if (!ui.Start()) return ::testing::AssertionFailure() << ui.Error();
    if (!ui.WaitWindow("Bass") || !ui.WaitWindow("Lead")) return ::testing::AssertionFailure() << ui.WindowList();
    if (!GmMixInsertSynth(ui)) return ::testing::AssertionFailure() << ui.Error() << ui.WindowList();
    return ::testing::AssertionSuccess();
}

#define REQUIRE_GM_MIX_TOOLS()                                                          \
    TALVO_REQUIRE_UI_SESSION();                                                         \
    TALVO_REQUIRE_COMMAND("csvmidi");                                                   \
    TALVO_REQUIRE_COMMAND("sox");                                                       \
    TALVO_REQUIRE_COMMAND("soxi");                                                      \
    TALVO_REQUIRE_TOOL(!talvotest::GmSoundFont().empty(), "no General MIDI SoundFont is installed")

TEST(GmSongMix, TheTracksPlayingTheRacksSynthAreInTheExportWhereTheSongHasNotes) {
    REQUIRE_GM_MIX_TOOLS();
    talvotest::TempDir home;
    talvotest::RegisterGmSynth(home);
    const std::string song = GmMixSong(home);
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("TALVO_SOUNDFONT", talvotest::GmSoundFont());
    ASSERT_TRUE(GmMixStart(ui));

    // First only Bass on the synth, Lead left on the port it opened with; then both.
    ASSERT_TRUE(GmMixPlayOnSynth(ui, "Bass"));
    const std::string bassOnly = home.file("bass-only.wav"), both = home.file("both.wav");
    ASSERT_TRUE(GmMixExport(ui, bassOnly)) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(GmMixPlayOnSynth(ui, "Lead"));
    ASSERT_TRUE(GmMixExport(ui, both)) << ui.Error() << ui.WindowList();
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
    GmMixExpectLevels(bassOnly, false);
    GmMixExpectLevels(both, true);
}

// Tracks > Bounce to Track(s) of the entire mix renders the synth's tracks as the export does:
// the new track's file holds both notes where the song has them.
TEST(GmSongMix, ABounceToATrackHoldsWhatTheSynthsTracksPlay) {
    REQUIRE_GM_MIX_TOOLS();
    talvotest::TempDir home;
    talvotest::RegisterGmSynth(home);
    const std::string song = GmMixSong(home);
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("TALVO_SOUNDFONT", talvotest::GmSoundFont());
    ASSERT_TRUE(GmMixStart(ui));
    ASSERT_TRUE(GmMixPlayOnSynth(ui, "Bass"));
    ASSERT_TRUE(GmMixPlayOnSynth(ui, "Lead"));
    ASSERT_TRUE(talvotest::BounceToTrackStereo(ui)) << ui.Error() << ui.WindowList();
    const std::string bounced = talvotest::BouncedWave(home.path());
    ASSERT_FALSE(bounced.empty());
    GmMixExpectLevels(bounced, true);
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

}  // namespace
