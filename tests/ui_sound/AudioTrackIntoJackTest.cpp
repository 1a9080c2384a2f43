// An audio track heard as a user hears it on a machine with a JACK server and no sound card: the
// program under the test's X server with a fresh settings folder and nothing set in the
// environment, a JACK server of the test's own (dummy back end, 48 kHz), a sox-made sine at
// 44.1 kHz brought in with File > Import Audio, Transport > Play, and jack_rec recording the ports
// of the program's audio client, which are joined to the server's playback ports. The recording's
// frequency is the file's (the rate converted right) and its level the one File > Export Audio
// renders of the same mix, within 1 dB; with the track muted from its strip's menu nothing is heard.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/JackServer.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/ToneMeasure.h"
#include "tests/support/UiSession.h"
#include "tests/support/UiStripBin.h"
#include "tests/support/WaitUntil.h"
#include "tests/ui_console/ConsoleSession.h"

extern char** environ;

namespace {

using talvotest::UiSession;

const char* const kOut1 = "Talvo Audio:out_1";
const char* const kOut2 = "Talvo Audio:out_2";
const char* const kHighPass = "/usr/lib/lv2/highpass_iir-swh.lv2";

// A bar of 4/4 at 120 BPM and one note at bar 9: the song outlasts the tone.
const char* const kSong =
    "0, 0, Header, 1, 1, 480\n1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, Time_signature, 4, 2, 24, 8\n"
    "1, 15360, Note_on_c, 0, 60, 90\n1, 15840, Note_off_c, 0, 60, 0\n1, 15840, End_track\n0, 0, End_of_file\n";

std::string JackPorts(const std::string& server) {
    return talvotest::ToolOutput("jack_lsp -c -s '" + server + "' 2>/dev/null");
}

// jack_rec recording the program's two output ports for 'seconds'; whether it ended well.
bool RecordOutputs(const std::string& wav, int seconds, const std::string& log) {
    const std::string d = std::to_string(seconds), ring = std::to_string((seconds + 2) * 96000);
    const char* argv[] = {"jack_rec", "-f", wav.c_str(), "-d", d.c_str(), "-b", "16", "-B", ring.c_str(), kOut1, kOut2, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const bool started = posix_spawnp(&pid, "jack_rec", &actions, nullptr, const_cast<char**>(argv), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started) return false;
    int status = -1;
    if (!talvotest::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, seconds + 30)) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The program on a song with the sine imported as an audio track, with a JACK server running.
class AudioTrackIntoJack : public ::testing::Test {
protected:
    void SetUp() override {
        TALVO_REQUIRE_UI_SESSION();
        TALVO_REQUIRE_TOOL(talvotest::JackServer::Installed(), "jackd is not installed");
        for (const char* tool : {"jack_rec", "jack_lsp", "sox", "soxi", "csvmidi"})
            TALVO_REQUIRE_TOOL(talvotest::HaveCommand(tool), std::string(tool) + " is not installed");
        const std::string song = talvotest::ConsoleSong(home, kSong), tone = home.file("tone.wav");
        ASSERT_FALSE(song.empty());
        ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 8 sine 997 gain -12"));
        ASSERT_TRUE(server.Start(home.file("jackd.log"))) << "jackd with the dummy back end did not start";
        ui = std::make_unique<UiSession>(TALVO_APP_PROGRAM, home.path(), std::vector<std::string>{song});
        ui->SetEnvironment("TALVO_AUDIO", "");
        if (talvotest::RunTool("test -f " + std::string(kHighPass) + "/manifest.ttl && mkdir -p '" + home.file("lv2") +
                               "' && cp -r " + kHighPass + " '" + home.file("lv2") + "/'")
                .Ok()) {
            lv2 = home.file("lv2");
            ui->SetEnvironment("LV2_PATH", lv2);
        }
        ui->SetDeadline(20000);
        ASSERT_TRUE(ui->Start()) << ui->Error();
        ASSERT_TRUE(ui->WaitWindow("song")) << ui->Error();
        ASSERT_TRUE(ui->OpenMenu("fi") && ui->WaitWindow("Import Audio") && ui->Key("alt+y") && ui->WaitIdle() &&
                    ui->Key("alt+n") && ui->Key("Home shift+End") && ui->Type(tone) && ui->Key("Return") &&
                    ui->WaitNoWindow("Import Audio"))
            << ui->Error() << ui->WindowList();
        ASSERT_TRUE(ui->WaitWindow("tone")) << ui->Error() << ui->WindowList();
    }

    // Transport > Play, until the program's ports are joined to the playback ports.
    ::testing::AssertionResult Play() {
        if (!ui->OpenMenu("tp")) return ::testing::AssertionFailure() << ui->Error();
        if (!talvotest::WaitUntil([&] {
                const std::string ports = JackPorts(server.Name());
                return ports.find(std::string(kOut1) + "\n   system:playback_1") != std::string::npos &&
                       ports.find(std::string(kOut2) + "\n   system:playback_2") != std::string::npos;
            }, 30))
            return ::testing::AssertionFailure() << "the program's ports never joined the playback ports:\n"
                                                 << JackPorts(server.Name()) << ui->Stderr();
        return ::testing::AssertionSuccess();
    }

    // Play, and two seconds of what the program's client gives the server; then Stop.
    ::testing::AssertionResult PlayAndRecord(const std::string& wav) {
        if (::testing::AssertionResult playing = Play(); !playing) return playing;
        if (!RecordOutputs(wav, 2, wav + ".log")) return ::testing::AssertionFailure() << "jack_rec failed";
        if (!ui->StopTransport()) return ::testing::AssertionFailure() << ui->Error();
        return ::testing::AssertionSuccess();
    }

    // The export's tone beside what two seconds of play give the server's playback ports: the same
    // frequency on both sides, and the same level within 1 dB.
    void ExpectHeardAsExported(const talvotest::Tone& rendered) {
        const std::string heard = home.file("heard.wav");
        ASSERT_TRUE(PlayAndRecord(heard));
        for (int side : {1, 2}) {
            const talvotest::Tone got = talvotest::MeasureToneOfFile(heard, side, home.file("heard.raw"));
            EXPECT_NEAR(got.hz, 997.0, 1.0) << "side " << side;
            EXPECT_NEAR(got.rmsDb, rendered.rmsDb, 1.0) << "side " << side << "; the export " << rendered.rmsDb << " dB";
            std::printf("side %d: heard %.3f Hz at %.2f dB RMS, the export %.3f Hz at %.2f dB\n", side, got.hz, got.rmsDb,
                        rendered.hz, rendered.rmsDb);
        }
    }

    talvotest::TempDir home;
    talvotest::JackServer server;
    std::unique_ptr<UiSession> ui;
    // The machine's LV2 high-pass bundle alone in the folder LV2_PATH names (the whole of swh-lv2
    // makes a menu longer than the screen); empty without it.
    std::string lv2;
};

TEST_F(AudioTrackIntoJack, AnImportedSineIsHeardAtTheExportsLevelAndTheTracksMuteSilencesIt) {
    // The level the console gives the track, as the offline render has it.
    const std::string exported = home.file("export.wav");
    ASSERT_TRUE(talvotest::ExportUndithered(*ui, exported)) << ui->Error();
    const talvotest::Tone rendered = talvotest::MeasureToneOfFile(exported, 1, home.file("export.raw"));
    ASSERT_NEAR(rendered.hz, 997.0, 0.5) << "the export holds no sine";

    ASSERT_NO_FATAL_FAILURE(ExpectHeardAsExported(rendered));

    // Mute from the strip's menu: the track is silent.
    const talvotest::UiWindow strip = ui->WaitWindow("tone");
    ASSERT_TRUE(strip && ui->Click(strip.x + 17, strip.y + strip.height - 4, 3)) << ui->Error();
    ASSERT_FALSE(ui->WaitMenu("M&ute").empty()) << ui->Error();
    ASSERT_TRUE(ui->Key("u") && ui->WaitMenuClosed() && ui->WaitIdle()) << ui->Error();
    const std::string muted = home.file("muted.wav");
    ASSERT_TRUE(PlayAndRecord(muted));
    EXPECT_LT(talvotest::SidePeakDb(muted, 1), -90.0) << "the muted track is heard";
    EXPECT_LT(talvotest::SidePeakDb(muted, 2), -90.0) << "the muted track is heard";
    EXPECT_EQ(ui->QuitDiscardingChanges(), 0) << ui->Error();
}

// An LV2 effect from the machine (swh-lv2's high-pass, at its settings: a cutoff near 5 kHz) put in
// the track's bin from the bin's menu: the tone heard through JACK is the tone File > Export Audio
// renders with it, far under the dry tone's -15 dB.
TEST_F(AudioTrackIntoJack, AnLv2EffectInTheTracksBinIsHeardAsTheExportRendersIt) {
    TALVO_REQUIRE_TOOL(!lv2.empty(), "swh-lv2 is not installed");
    const talvotest::UiWindow strip = talvotest::MaximizeStrip(*ui, "tone");
    ASSERT_TRUE(strip) << ui->Error() << ui->WindowList();
    talvotest::StripBin bin;
    ASSERT_TRUE(ui->WaitFor("the bin drawn", [&] {
        bin = talvotest::FindStripBin(*ui, strip);
        return bin.top >= 0;
    })) << ui->Error();
    ASSERT_TRUE(ui->Click(strip.x + 60, bin.LineY(1), 3) && talvotest::PickMenuItem(*ui, "Audio FX") &&
                talvotest::PickMenuItem(*ui, "Glame Highpass Filter") && ui->WaitMenuClosed())
        << ui->Error();
    ASSERT_TRUE(ui->WaitFor("the effect's line, on", [&] {
        bin = talvotest::FindStripBin(*ui, strip);
        return bin.boxX >= 0 && (ui->PixelAt(bin.boxX, bin.LineY(0)) & 0xFFFFFF) == talvotest::kStripBinBoxOn;
    })) << ui->Error();

    const std::string exported = home.file("export.wav");
    ASSERT_TRUE(talvotest::ExportUndithered(*ui, exported)) << ui->Error();
    const talvotest::Tone rendered = talvotest::MeasureToneOfFile(exported, 1, home.file("export.raw"));
    ASSERT_NEAR(rendered.hz, 997.0, 0.5) << "the export holds no sine";
    EXPECT_LT(rendered.rmsDb, -15.0 - 6.0) << "the effect left the tone as it was";
    ASSERT_NO_FATAL_FAILURE(ExpectHeardAsExported(rendered));
    EXPECT_EQ(ui->QuitDiscardingChanges(), 0) << ui->Error();
}

// The server ends while the program plays an audio track: playback stops, the user is told once in
// the status bar (and on the standard error), and the program goes on (it closes as it should).
TEST_F(AudioTrackIntoJack, AServerThatEndsDuringPlayStopsPlaybackAndIsToldOnce) {
    ASSERT_TRUE(Play());
    server.Stop();
    const char* const told = "The JACK server has gone away: playback stopped";
    ASSERT_TRUE(ui->WaitFor("the user told", [&] { return ui->Stderr().find(told) != std::string::npos; }))
        << ui->Stderr() << ui->WindowList();
    ASSERT_TRUE(ui->WaitWindow(told)) << "not in the status bar: " << ui->WindowList();
    // Stopped, as the Transport menu shows; no box asks about a dropout.
    ASSERT_TRUE(ui->WaitIdle() && ui->OpenMenu("t")) << ui->Error() << ui->WindowList();
    for (const talvotest::UiMenuItem& i : ui->WaitMenu("&Play")) {
        if (i.text == "&Play") {
            EXPECT_FALSE(i.checked) << "still playing";
        }
    }
    ASSERT_TRUE(ui->Key("Escape") && ui->WaitMenuClosed()) << ui->Error();
    EXPECT_FALSE(talvotest::HasWindowNamed(*ui, "Dropout")) << ui->WindowList();
    const std::string said = ui->Stderr();
    EXPECT_EQ(said.find(told), said.rfind(told)) << "told more than once:\n" << said;
    EXPECT_EQ(ui->QuitDiscardingChanges(), 0) << ui->Error();
}

}  // namespace
