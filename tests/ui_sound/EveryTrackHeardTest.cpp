// An audio track and a MIDI track heard together on the virtual card, under each driver model a
// user may pick on the Advanced page: a sox-made 997 Hz sine brought in with File > Import Audio
// beside a song whose one long middle C plays through the General MIDI synth (a sine SoundFont),
// Transport > Play, and what the virtual output was given read back. Both are there: the sine,
// taken out with a band filter, at the frequency and the level File > Export Audio renders of the
// same band, within 1 dB, and the synth's note sounding in its own band. The same holds when the song had
// played (its engine started without an audio track) before the sine came in.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/SineSoundFont.h"
#include "tests/support/TempDir.h"
#include "tests/support/ToneMeasure.h"
#include "tests/support/UiSession.h"
#include "tests/ui_console/ConsoleSession.h"
#include "tests/ui_frame/SettingsStore.h"

namespace {

using talvotest::UiSession;

// 120 BPM: middle C held for the song's 8 s.
const char* const kSong =
    "0, 0, Header, 1, 1, 480\n1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, Program_c, 0, 0\n"
    "1, 0, Note_on_c, 0, 60, 100\n1, 7680, Note_off_c, 0, 60, 0\n1, 7680, End_track\n0, 0, End_of_file\n";

long long FileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// One side of a wave file from a time on, less its silence and the first 0.3 s of sound (where
// the sounds start at their own moments), through sox's band-pass of lo..hi Hz, measured.
talvotest::Tone BandOf(const std::string& wav, double from, int side, int lo, int hi, const std::string& scratch) {
    const std::string band = scratch + ".wav";
    if (!talvotest::CheckPasses("sox '" + wav + "' '" + band + "' remix " + std::to_string(side) + " trim " +
                                std::to_string(from) + " silence 1 0.01 -50d trim 0.3 1.5 sinc " + std::to_string(lo) +
                                "-" + std::to_string(hi)))
        return {};
    return talvotest::MeasureToneOfFile(band, 1, scratch + ".raw");
}

struct HeardCase {
    const char* name;
    unsigned model;   // stored as "Core"; 0: nothing stored (kernel streaming)
    bool playedFirst;  // the song played and stopped before the sine came in
};

class EveryTrackHeard : public ::testing::TestWithParam<HeardCase> {};

TEST_P(EveryTrackHeard, TheAudioTrackAndTheSynthAreBothOnTheVirtualOutput) {
    TALVO_REQUIRE_UI_SESSION();
    for (const char* tool : {"sox", "soxi", "csvmidi"})
        TALVO_REQUIRE_TOOL(talvotest::HaveCommand(tool), std::string(tool) + " is not installed");
    const HeardCase& c = GetParam();
    talvotest::TempDir home;
    const std::string song = talvotest::ConsoleSong(home, kSong), tone = home.file("tone.wav"),
                      bank = home.file("Sine.sf2"), out = home.file("out.wav");
    ASSERT_FALSE(song.empty());
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 8 sine 997 gain -12"));
    ASSERT_TRUE(talvotest::WriteSineSoundFont(bank, "Pure Sine"));
    if (c.model) talvotest::StoreDriverModel(home.file("HKEY_CURRENT_USER.registry"), c.model);

    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    // The song's track plays on the General MIDI synth, which leads the outputs.
    ui.SetEnvironment("TALVO_MIDI", "");
    ui.SetEnvironment("TALVO_SOUNDFONT", bank);
    ui.SetEnvironment("TALVO_WAVE_OUT", out);
    ui.SetDeadline(20000);
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("song")) << ui.Error();
    // 16-bit stereo at 44100 Hz; the file's 44-byte header before it.
    const auto secondsIn = [&](long long bytes) { return double(std::max(bytes - 44, 0LL)) / (44100 * 4); };
    if (c.playedFirst) {
        const long long first = std::max(FileSize(out), 0LL);
        ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("a second played", [&] { return FileSize(out) >= first + 44100 * 4; })) << FileSize(out);
        ASSERT_TRUE(ui.StopTransport() && ui.Key("w")) << ui.Error();
    }
    ASSERT_TRUE(ui.OpenMenu("fi") && ui.WaitWindow("Import Audio") && ui.Key("alt+y") && ui.WaitIdle() &&
                ui.Key("alt+n") && ui.Key("Home shift+End") && ui.Type(tone) && ui.Key("Return") &&
                ui.WaitNoWindow("Import Audio"))
        << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.WaitWindow("tone")) << ui.Error() << ui.WindowList();
    const std::string exported = home.file("export.wav");
    ASSERT_TRUE(talvotest::ExportUndithered(ui, exported)) << ui.Error();
    const talvotest::Tone rendered = BandOf(exported, 0, 1, 900, 1100, home.file("export-band"));
    ASSERT_NEAR(rendered.hz, 997.0, 1.0) << "the export holds no sine";

    const long long before = std::max(FileSize(out), 0LL);
    ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();
    // Three seconds more.
    ASSERT_TRUE(ui.WaitFor("three seconds played", [&] { return FileSize(out) >= before + 3 * 44100 * 4; }))
        << FileSize(out) << ui.Stderr();
    ASSERT_TRUE(ui.StopTransport()) << ui.Error();
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();

    for (int side : {1, 2}) {
        SCOPED_TRACE("side " + std::to_string(side));
        const talvotest::Tone heard = BandOf(out, secondsIn(before), side, 900, 1100, home.file("heard-band"));
        EXPECT_NEAR(heard.hz, 997.0, 1.0) << "the audio track is not heard";
        EXPECT_NEAR(heard.rmsDb, rendered.rmsDb, 1.0) << "the export's band " << rendered.rmsDb << " dB";
        // The stand-in card places each of the synth's runs on its clock as it comes, so beside the
        // engine's stream its note may be ragged: only that it sounds is checked.
        const talvotest::Tone synth = BandOf(out, secondsIn(before), side, 200, 330, home.file("synth-band"));
        EXPECT_GT(synth.rmsDb, -50.0) << "the synth's middle C is not heard";
    }
}

INSTANTIATE_TEST_SUITE_P(DriverModels, EveryTrackHeard,
                         ::testing::Values(HeardCase{"DefaultModel", 0, false},
                                           HeardCase{"DefaultModelAfterAMidiOnlyPass", 0, true},
                                           HeardCase{"KernelStreamingStored", 2000, false},
                                           HeardCase{"WaveModel", 32, false},
                                           HeardCase{"WaveModelAfterAMidiOnlyPass", 32, true}),
                         [](const ::testing::TestParamInfo<HeardCase>& info) { return std::string(info.param.name); });

}  // namespace
