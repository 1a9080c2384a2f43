// The audio metronome as a user switches it on: the program under the test's X server with the
// virtual wave output, Options > Project, the metronome page's "&Audio click" and "During
// &playback", OK, then Transport > Play on a song at 120 BPM. The clicks the program plays come
// from the loop player's module it registered beside itself at start-up: aubioonset hears them a
// beat (0.5 s) apart, and sox's frequency of each click is the downbeat file's 1764 Hz on every
// fourth beat and the other file's 882 Hz on the beats between. The first click heard is the
// first measure's downbeat: none of the start is played silent. Each click's peak is the level its
// file and its beat's level give, worked by hand, within 1 dB. The same clicks, at the same
// levels, are heard through a JACK server of the test's own when one runs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/JackServer.h"
#include "tests/support/Onsets.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/support/WaitUntil.h"
#include "tests/ui_frame/OneNoteSong.h"

namespace {

using talvotest::UiSession;

long long FileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// sox's rough frequency of the first 30 ms of sound from 40 ms before a time on (the detector
// reports an onset a little after the sound starts).
double FrequencyAt(const std::string& wav, double seconds) {
    const std::string text = talvotest::ToolOutput("sox " + wav + " -n remix 1 trim " + std::to_string(seconds - 0.04) +
                                                   " 0.2 silence 1 0.0001 0.1% trim 0 0.03 stat 2>&1");
    const size_t at = text.find("Rough   frequency:");
    return at == std::string::npos ? 0.0 : std::atof(text.c_str() + at + 18);
}

// sox's peak (dB) of one side over the 100 ms from 40 ms before a time on.
double PeakDbAt(const std::string& wav, int side, double seconds) {
    const std::string text = talvotest::ToolOutput("sox " + wav + " -n remix " + std::to_string(side) + " trim " +
                                                   std::to_string(seconds - 0.04) + " 0.1 stats 2>&1");
    const size_t at = text.find("Pk lev dB");
    return at == std::string::npos ? -200.0 : std::atof(text.c_str() + at + 9);
}

// The click files start at half scale (fading out from there) and the main output passes them at
// unity: on both sides the downbeat's peak is 0.5 times its level's gain 2^((101 - 100) / 30),
// -5.82 dB, and the other beats' 0.5 times 2^((99 - 110) / 20), -9.33 dB.
void ExpectClicksAtTheirLevels(const std::string& out) {
    const double accentDb = 20 * std::log10(0.5 * std::pow(2.0, 1.0 / 30)), beatDb = 20 * std::log10(0.5 * std::pow(2.0, -11.0 / 20));
    const std::vector<double> at = talvotest::OnsetsOf(out);
    const double length = std::atof(talvotest::ToolOutput("soxi -D " + out).c_str());
    int measured = 0;
    for (size_t i = 0; i < at.size() && at[i] + 0.2 <= length; ++i) {
        const bool accent = std::fabs(FrequencyAt(out, at[i]) - 1764.0) < 1764.0 * 0.05;
        for (int side : {1, 2})
            EXPECT_NEAR(PeakDbAt(out, side, at[i]), accent ? accentDb : beatDb, 1.0)
                << (accent ? "the downbeat" : "a beat") << " at " << at[i] << " s, side " << side;
        ++measured;
    }
    EXPECT_GE(measured, 4) << "too few whole clicks to measure";
}

// Options > Project's metronome page: "&Audio click" and "During &playback" on, then OK.
::testing::AssertionResult SwitchTheAudioClickOn(UiSession& ui) {
    if (!ui.OpenMenu("op") || !ui.WaitWindow("Project Options") || !ui.Key("ctrl+Next") || !ui.WaitWindow("During &playback") ||
        !ui.Key("alt+p alt+a Return") || !ui.WaitNoWindow("Project Options"))
        return ::testing::AssertionFailure() << ui.Error() << ui.WindowList();
    return ::testing::AssertionSuccess();
}

// The clicks of a recording: a beat apart, each one of the two files, the downbeat's every fourth;
// with fromTheStart the first one heard is the first measure's downbeat.
void ExpectClicksOnTheBeats(const std::string& out, bool fromTheStart) {
    const std::vector<double> at = talvotest::OnsetsOf(out);
    ASSERT_GE(at.size(), 5u) << talvotest::ToolOutput("aubioonset -i " + out);
    for (size_t i = 1; i < at.size(); ++i) EXPECT_NEAR(at[i] - at[i - 1], 0.5, 0.005) << "onset " << i;
    // Every click is one of the two files; the downbeat's comes every fourth beat.
    std::vector<size_t> downbeats;
    // A click the stop cut short has no frequency of its own: only clicks whose whole window lies
    // in the file are measured.
    const double length = std::atof(talvotest::ToolOutput("soxi -D " + out).c_str());
    ASSERT_GT(length, 3.5);
    for (size_t i = 0; i < at.size() && at[i] + 0.2 <= length; ++i) {
        const double hz = FrequencyAt(out, at[i]);
        const bool downbeat = std::fabs(hz - 1764.0) < 1764.0 * 0.05;
        EXPECT_TRUE(downbeat || std::fabs(hz - 882.0) < 882.0 * 0.05) << "onset " << i << " at " << at[i] << ": " << hz;
        if (downbeat) downbeats.push_back(i);
    }
    ASSERT_FALSE(downbeats.empty()) << "no downbeat was heard";
    for (size_t k = 1; k < downbeats.size(); ++k) EXPECT_EQ(downbeats[k] - downbeats[k - 1], 4u);
    // The song plays from its first measure: the first click heard is that measure's downbeat.
    if (fromTheStart) {
        EXPECT_EQ(downbeats[0], 0u) << "the first click heard was beat " << (4 - downbeats[0]) % 4 + 1;
    }
}

// Transport > Metronome's "During &Playback" and "&Audio Click".
::testing::AssertionResult SwitchTheAudioClickOnFromTheMenu(UiSession& ui) {
    if (!ui.OpenMenu("tmp") || !ui.WaitMenuClosed() || !ui.OpenMenu("tma") || !ui.WaitMenuClosed())
        return ::testing::AssertionFailure() << ui.Error();
    return ::testing::AssertionSuccess();
}

class AudioClickSwitchedOn : public ::testing::TestWithParam<int> {};

// The same clicks whether the page or the Transport menu's switches turned the click on.
TEST_P(AudioClickSwitchedOn, TheClickPlaysOnTheBeatsThroughTheLoopPlayerModule) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("aubioonset");
    talvotest::TempDir home;
    const std::string song = home.file("click-song.mid"), out = home.file("out.wav");
    // 120 BPM: its one note, after 8 s, makes it outlast what the test plays, in which only the
    // click sounds.
    talvotest::WriteEightSecondSong(song);
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("TALVO_WAVE_OUT", out);
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("click-song")) << ui.Error();
    ASSERT_TRUE(GetParam() == 0 ? SwitchTheAudioClickOn(ui) : SwitchTheAudioClickOnFromTheMenu(ui));

    const long long before = FileSize(out);
    ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();
    // Three and a half seconds of 16-bit stereo at 44100 Hz past the start: seven beats.
    ASSERT_TRUE(ui.WaitFor("seven beats played", [&] { return FileSize(out) >= std::max(before, 0LL) + 7 * 22050 * 4; }))
        << FileSize(out);
    ASSERT_TRUE(ui.StopTransport()) << ui.Error();
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
    ExpectClicksOnTheBeats(out, true);
    ExpectClicksAtTheirLevels(out);
}
INSTANTIATE_TEST_SUITE_P(AudioClickProgram, AudioClickSwitchedOn, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == 0 ? "FromTheMetronomePage" : "FromTheTransportMenu");
                         });

// The click played into the second output bus the page lists (the second device's): the same
// clicks at the same levels there, and nothing from the main output's device.
TEST(AudioClickProgram, TheClickPlaysIntoTheBusChosenOnly) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("aubioonset");
    talvotest::TempDir home;
    const std::string song = home.file("click-song.mid"), out1 = home.file("out1.wav"), out2 = home.file("out2.wav");
    talvotest::WriteEightSecondSong(song);
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("TALVO_WAVE_OUT", out1);
    ui.SetEnvironment("TALVO_WAVE_OUT2", out2);
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("click-song")) << ui.Error();
    // The output list under "&Audio click": the second device's bus, then the first's.
    ASSERT_TRUE(ui.OpenMenu("op") && ui.WaitWindow("Project Options") && ui.Key("ctrl+Next") &&
                ui.WaitWindow("During &playback") && ui.Key("alt+p alt+a Tab Home Down") &&
                ui.WaitWindow("Virtual Wave Out 2") && ui.Key("Return") && ui.WaitNoWindow("Project Options"))
        << ui.Error() << ui.WindowList();

    const long long before = FileSize(out2);
    ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("seven beats played", [&] { return FileSize(out2) >= std::max(before, 0LL) + 7 * 22050 * 4; }))
        << FileSize(out2);
    ASSERT_TRUE(ui.StopTransport()) << ui.Error();
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
    // The second device opens with the play, so its file starts on the first click: a tenth of a
    // second of silence before it lets each click be measured from before its start.
    const std::string padded = home.file("out2-padded.wav");
    ASSERT_TRUE(talvotest::RunTool("sox " + out2 + " " + padded + " pad 0.1").Ok());
    ExpectClicksOnTheBeats(padded, true);
    ExpectClicksAtTheirLevels(padded);
    // The main output's device: silence, or nothing at all.
    if (FileSize(out1) > 44) {
        const std::string stats = talvotest::ToolOutput("sox " + out1 + " -n stats 2>&1");
        const size_t at = stats.find("Pk lev dB");
        ASSERT_NE(at, std::string::npos) << stats;
        EXPECT_LT(std::atof(stats.c_str() + at + 9), -90.0) << stats;
    }
}

// The same click heard through a JACK server with nothing set in the environment: jack_rec records
// four seconds of the program's audio ports, joined to the server's playback ports, from the moment
// they appear (the first click may come before the recorder is in).
TEST(AudioClickProgram, TheClickIsHeardThroughAJackServer) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_TOOL(talvotest::JackServer::Installed(), "jackd is not installed");
    for (const char* tool : {"jack_rec", "jack_lsp", "sox", "soxi", "aubioonset"})
        TALVO_REQUIRE_TOOL(talvotest::HaveCommand(tool), std::string(tool) + " is not installed");
    talvotest::TempDir home;
    const std::string song = home.file("click-song.mid"), out = home.file("out.wav");
    // 120 BPM: its one note, after 8 s, makes it outlast what the test plays, in which only the
    // click sounds.
    talvotest::WriteEightSecondSong(song);
    talvotest::JackServer server;
    ASSERT_TRUE(server.Start(home.file("jackd.log")));
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("TALVO_AUDIO", "");
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("click-song")) << ui.Error();
    ASSERT_TRUE(SwitchTheAudioClickOn(ui));
    ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();
    ASSERT_TRUE(talvotest::WaitUntil([&] {
        return talvotest::ToolOutput("jack_lsp -c -s '" + server.Name() + "' 2>/dev/null").find("Talvo Audio:out_2\n   system:playback_2") !=
               std::string::npos;
    }, 30)) << talvotest::ToolOutput("jack_lsp -c -s '" + server.Name() + "'");
    // Its ring holds the whole take: with the default one a loaded machine's disk writes fell
    // behind, and the frames jack_rec dropped put clicks off the beat and cut their peaks.
    const std::string said = home.file("jack_rec.log");
    ASSERT_TRUE(talvotest::CheckPasses("jack_rec -f '" + out + "' -d 4 -b 16 -B " + std::to_string(6 * 96000) +
                                       " 'Talvo Audio:out_1' 'Talvo Audio:out_2' >/dev/null 2>'" + said + "'"));
    EXPECT_EQ(talvotest::ToolOutput("cat '" + said + "'").find("overrun"), std::string::npos)
        << "jack_rec dropped frames: " << talvotest::ToolOutput("cat '" + said + "'");
    ASSERT_TRUE(ui.StopTransport()) << ui.Error();
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
    ExpectClicksOnTheBeats(out, false);
    ExpectClicksAtTheirLevels(out);
}

}  // namespace
