// A General MIDI file played as a user plays it on a machine with no sound card and a JACK
// server: the program under the test's X server, a JACK server of the test's own (dummy back
// end), Transport > Play chosen from the menu, and jack_rec recording what the program's General
// MIDI synth gives its JACK ports. Its loudness (sox's RMS over the first 10 s of sound) is the
// synthesizer library's own renderer's (fluidsynth -ni -F) on the same file and SoundFont with the
// synth's settings (gain 0.2, no reverb, no chorus), within 1 dB: the two are the same library
// with the same voices, so what differs is only where each block of events starts (the engine
// plays them at its timer's steps, the renderer at exact sample times) and the first sound's
// place to a sample or so, which move the RMS of ten seconds by far less than a decibel, while a
// missing channel, a wrong program or a wrong gain moves it by more.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/JackServer.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/SineSoundFont.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"

extern char** environ;

namespace {

using talvotest::UiSession;

const char* const kSong = "/usr/share/games/openttd/baseset/openmsx/boogi_marabi_redfarn.mid";
const char* const kSynthLeft = "Talvo GM Synth:left";
const char* const kSynthRight = "Talvo GM Synth:right";

// The SoundFonts Debian installs, in the order the program looks for them.
std::string DebianSoundFont() {
    for (const char* f : {"/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf2/TimGM6mb.sf2",
                          "/usr/share/sounds/sf2/FluidR3_GM.sf2"})
        if (std::ifstream(f).good()) return f;
    return {};
}

// sox's RMS (dB, both channels) of the first 10 s after the sound starts (the first sample above
// -60 dB).
double FirstTenSecondsRmsDb(const std::string& wav, const std::string& cut) {
    if (!talvotest::CheckPasses("sox '" + wav + "' '" + cut + "' silence 1 0.001 -60d trim 0 10")) return NAN;
    const std::string stats = talvotest::ToolOutput("sox '" + cut + "' -n stats 2>&1");
    const size_t at = stats.find("RMS lev dB");
    return at == std::string::npos ? NAN : std::atof(stats.c_str() + at + 10);
}

double SoxSeconds(const std::string& wav) {
    return std::atof(talvotest::ToolOutput("soxi -D '" + wav + "' 2>/dev/null").c_str());
}

// jack_rec in a process of its own, recording the two synth ports for 'seconds'.
class JackRec {
public:
    // What jack_rec says (its overruns) goes to 'log'. Its ring holds the whole take: with its
    // default ring a loaded machine's disk writes fell behind and the frames it dropped moved later,
    // louder music into the measured seconds (a take some 8 dB loud).
    bool Start(const std::string& wav, int seconds, const std::string& log) {
        const std::string d = std::to_string(seconds);
        const std::string ring = std::to_string((seconds + 2) * 96000);
        const char* argv[] = {"jack_rec", "-f", wav.c_str(), "-d", d.c_str(), "-b", "16", "-B", ring.c_str(),
                              kSynthLeft, kSynthRight, nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const bool ok = posix_spawnp(&m_pid, "jack_rec", &actions, nullptr, const_cast<char**>(argv), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        if (!ok) m_pid = 0;
        return ok;
    }
    // Whether it ended, with exit status 0, within 'seconds'.
    bool Finished(int seconds) {
        int status = -1;
        const bool ended = talvotest::WaitUntil([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, seconds);
        if (ended) m_pid = 0;
        return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    ~JackRec() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }

private:
    pid_t m_pid = 0;
};

// The lines of the server's log that tell of trouble: cycles the clients did not finish in time
// and clients it closed.
std::string ServerTrouble(const std::string& log) {
    std::ifstream in(log);
    std::string line, lines;
    int xruns = 0;
    while (std::getline(in, line)) {
        if (line.find("XRun") != std::string::npos || line.find("not finished") != std::string::npos) ++xruns;
        else if (!line.empty()) lines += line + "\n";
    }
    return "the server reported " + std::to_string(xruns) + " late cycles; its other messages:\n" + lines;
}

const char* const kSynthLost = "The JACK server closed the audio connection of the General MIDI synth";

// The ports of the test's server as jack_lsp lists them, with their connections.
std::string JackPorts(const std::string& server) {
    return talvotest::ToolOutput("jack_lsp -c -s '" + server + "' 2>/dev/null");
}

TEST(ProgramSound, AGeneralMidiFilePlaysThroughTheSynthIntoJackAsLoudAsTheSynthesizersOwnRenderer) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_TOOL(talvotest::JackServer::Installed(), "jackd is not installed");
    for (const char* tool : {"jack_rec", "jack_lsp", "fluidsynth", "sox", "soxi"})
        TALVO_REQUIRE_TOOL(talvotest::HaveCommand(tool), std::string(tool) + " is not installed");
    TALVO_REQUIRE_TOOL(std::ifstream(kSong).good(), "openttd-openmsx is not installed");
    const std::string soundFont = DebianSoundFont();
    TALVO_REQUIRE_TOOL(!soundFont.empty(), "no General MIDI SoundFont is installed");

    talvotest::TempDir dir;
    const std::string reference = dir.file("reference.wav");
    ASSERT_TRUE(talvotest::CheckPasses("fluidsynth -ni -F '" + reference + "' -r 48000 -g 0.2 -R 0 -C 0 '" + soundFont +
                                       "' '" + kSong + "' >/dev/null 2>&1"));
    const double want = FirstTenSecondsRmsDb(reference, dir.file("reference-cut.wav"));
    ASSERT_GT(want, -40.0) << "the renderer's output is nearly silent";

    talvotest::JackServer server;
    const std::string serverLog = dir.file("jackd.log");
    ASSERT_TRUE(server.Start(serverLog)) << "jackd with the dummy back end did not start";
    struct Case {
        const char* what;
        const char* settings;  // the sequencer's settings file as the user left it, null: none
    } cases[] = {
        {"fresh settings: the synth leads the outputs", nullptr},
        {"the user chose the synth as output 1",
         "[MIDI Output Devices]\n0=General MIDI Software Synth\nMaxOutPort=0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        talvotest::TempDir home;
        if (c.settings) std::ofstream(home.file("REDOZO.INI")) << c.settings;
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {kSong});
        ui.SetEnvironment("TALVO_AUDIO", "");
        ui.SetEnvironment("TALVO_MIDI", "");
        ui.SetEnvironment("TALVO_SOUNDFONT", soundFont);
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(talvotest::WaitUntil([&] { return JackPorts(server.Name()).find(kSynthLeft) != std::string::npos; }, 60))
            << "the synth's ports never appeared:\n" << JackPorts(server.Name()) << ui.Stderr();

        // The recorder joins the synth's ports before Play, and records 14 s: the first 10 s of
        // sound lie inside them however long the menu takes.
        const std::string recorded = home.file("recorded.wav");
        JackRec rec;
        const std::string recLog = home.file("jack_rec.log");
        ASSERT_TRUE(rec.Start(recorded, 14, recLog));
        ASSERT_TRUE(talvotest::WaitUntil([&] {
            const std::string ports = JackPorts(server.Name());
            return ports.find("jackrec:input1") != std::string::npos && ports.find("jackrec:input2") != std::string::npos &&
                   ports.find("\n   " + std::string(kSynthLeft)) != std::string::npos;
        }, 30)) << JackPorts(server.Name());
        ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();  // Transport > Play
        ASSERT_TRUE(rec.Finished(60)) << "jack_rec did not finish its 14 s";
        // A take in which the server closed the program's client holds buffers nobody wrote.
        ASSERT_NE(JackPorts(server.Name()).find(kSynthLeft), std::string::npos)
            << "the synth's client left the server during the take; " << ServerTrouble(serverLog) << ui.Stderr();
        ASSERT_EQ(ui.Stderr().find(kSynthLost), std::string::npos)
            << "the server closed the synth's client during the take; " << ServerTrouble(serverLog) << ui.Stderr();
        // Still playing, as the Transport menu shows; Stop from it, and the program closes (it
        // refuses to while it plays).
        // A box the program opened during the take would hold the keys: its windows say which.
        ASSERT_TRUE(ui.OpenMenu("t")) << ui.Error() << "\nits windows: " << ui.WindowList();
        const std::vector<talvotest::UiMenuItem> items = ui.WaitMenu("&Play");
        std::string listed;
        for (const talvotest::UiMenuItem& i : items) {
            listed += i.text + (i.checked ? " (checked)" : "") + (i.enabled ? "" : " (grayed)") + "\n";
            if (i.text == "&Play") {
                EXPECT_TRUE(i.checked) << "Play is not shown checked while playing; " << ServerTrouble(serverLog);
            }
        }
        ASSERT_FALSE(items.empty()) << ui.Error();
        ASSERT_TRUE(ui.Key("s")) << ui.Error();  // Stop
        ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error() << listed << "its windows: " << ui.WindowList();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();

        EXPECT_NEAR(SoxSeconds(recorded), 14.0, 0.1);
        const double got = FirstTenSecondsRmsDb(recorded, home.file("recorded-cut.wav"));
        EXPECT_NEAR(SoxSeconds(home.file("recorded-cut.wav")), 10.0, 0.01) << "less than 10 s of sound was recorded";
        const std::string said(std::istreambuf_iterator<char>(std::ifstream(recLog).rdbuf()), {});
        EXPECT_EQ(said.find("overrun"), std::string::npos) << "jack_rec dropped frames: " << said;
        EXPECT_NEAR(got, want, 1.0) << "recorded " << got << " dB, the renderer " << want << " dB; "
                                    << ServerTrouble(serverLog) << "jack_rec said:\n"
                                    << std::string(std::istreambuf_iterator<char>(std::ifstream(recLog).rdbuf()), {});
        std::printf("%s: recorded %.2f dB RMS, the renderer %.2f dB\n", c.what, got, want);
    }
}

}  // namespace

namespace {

// sox's RMS (dB) of a stretch of the sound (from, for: seconds after its first sample above
// -60 dB), and of the same stretch above 1 kHz (a steep high-pass).
std::pair<double, double> SoundingStretchDb(const std::string& wav, double from, double seconds) {
    const std::string cut = "silence 1 0.001 -60d trim " + std::to_string(from) + " " + std::to_string(seconds);
    auto rms = [&](const std::string& effects) {
        const std::string stats = talvotest::ToolOutput("sox '" + wav + "' -n " + effects + " stats 2>&1");
        const size_t at = stats.find("RMS lev dB");
        return at == std::string::npos ? NAN : std::atof(stats.c_str() + at + 10);
    };
    return {rms(cut), rms(cut + " sinc 1000")};
}


// The program on 'song' with a JACK server of the test's own: jack_rec joined to the synth's ports
// before Transport > Play records 'seconds' of them into 'recorded'; then Stop and quit.
::testing::AssertionResult PlayAndRecordTheSynth(const talvotest::TempDir& home, const std::string& song,
                                                 const std::string& soundFont, int seconds, const std::string& recorded) {
    talvotest::JackServer server;
    if (!server.Start(home.file("jackd.log"))) return ::testing::AssertionFailure() << "jackd with the dummy back end did not start";
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("TALVO_AUDIO", "");
    ui.SetEnvironment("TALVO_MIDI", "");
    ui.SetEnvironment("TALVO_SOUNDFONT", soundFont);
    if (!ui.Start()) return ::testing::AssertionFailure() << ui.Error();
    if (!talvotest::WaitUntil([&] { return JackPorts(server.Name()).find(kSynthLeft) != std::string::npos; }, 60))
        return ::testing::AssertionFailure() << "the synth's ports never appeared:\n" << JackPorts(server.Name()) << ui.Stderr();
    JackRec rec;
    if (!rec.Start(recorded, seconds, home.file("jack_rec.log"))) return ::testing::AssertionFailure() << "no jack_rec";
    if (!talvotest::WaitUntil([&] {
            const std::string ports = JackPorts(server.Name());
            return ports.find("jackrec:input2") != std::string::npos &&
                   ports.find("\n   " + std::string(kSynthLeft)) != std::string::npos &&
                   ports.find("\n   " + std::string(kSynthRight)) != std::string::npos;
        }, 30))
        return ::testing::AssertionFailure() << JackPorts(server.Name());
    if (!ui.OpenMenu("tp")) return ::testing::AssertionFailure() << ui.Error();  // Transport > Play
    if (!rec.Finished(seconds + 60)) return ::testing::AssertionFailure() << "jack_rec did not finish its " << seconds << " s";
    if (!ui.StopTransport()) return ::testing::AssertionFailure() << ui.Error();
    if (ui.Quit() != 0) return ::testing::AssertionFailure() << "the program did not quit well: " << ui.Error();
    return ::testing::AssertionSuccess();
}


// What the tests of a SoundFont beside the project need: the tools, a General MIDI SoundFont for
// the synth's bank 0, and a folder for the project.
class SoundFontBankIntoJack : public ::testing::Test {
protected:
    void SetUp() override {
        TALVO_REQUIRE_UI_SESSION();
        TALVO_REQUIRE_TOOL(talvotest::JackServer::Installed(), "jackd is not installed");
        for (const char* tool : {"jack_rec", "jack_lsp", "fluidsynth", "sox", "csvmidi"})
            TALVO_REQUIRE_TOOL(talvotest::HaveCommand(tool), std::string(tool) + " is not installed");
        soundFont = DebianSoundFont();
        TALVO_REQUIRE_TOOL(!soundFont.empty(), "no General MIDI SoundFont is installed");
    }
    std::string soundFont;
    talvotest::TempDir home;
};
}  // namespace

// A project with a SoundFont of its name beside it, as a user opens and plays it: the program
// loads the file as bank 1 of its General MIDI synth, and the track that chose bank 1 sounds as
// the synthesizer library's own renderer plays that file (a sine: next to nothing above 1 kHz),
// not as the General MIDI piano it would have played without the bank.
TEST_F(SoundFontBankIntoJack, ASoundFontBesideTheProjectIsHeardOnBankOne) {
    const std::string song = home.file("tune.mid");
    const std::string bank = home.file("tune.SF2");
    ASSERT_TRUE(talvotest::WriteSineSoundFont(bank, "Pure Sine"));
    // Bank 1 (controller 0 at 0, controller 32 at 1), program 0, key 69 held for a second.
    const std::string csv = home.file("tune.csv");
    std::ofstream(csv) << "0, 0, Header, 0, 1, 480\n1, 0, Start_track\n1, 0, Tempo, 500000\n"
                          "1, 0, Control_c, 0, 0, 0\n1, 0, Control_c, 0, 32, 1\n1, 0, Program_c, 0, 0\n"
                          "1, 480, Note_on_c, 0, 69, 100\n1, 1440, Note_off_c, 0, 69, 0\n1, 1920, End_track\n"
                          "0, 0, End_of_file\n";
    ASSERT_TRUE(talvotest::CheckPasses("csvmidi '" + csv + "' '" + song + "'"));
    const std::string reference = home.file("reference.wav");
    ASSERT_TRUE(talvotest::CheckPasses("fluidsynth -ni -F '" + reference + "' -r 48000 -g 0.2 -R 0 -C 0 '" + bank +
                                       "' '" + song + "' >/dev/null 2>&1"));
    const auto [wantRms, wantAbove] = SoundingStretchDb(reference, 0.1, 0.7);
    ASSERT_LT(wantAbove - wantRms, -35) << "the reference is no sine";

    const std::string recorded = home.file("recorded.wav");
    ASSERT_TRUE(PlayAndRecordTheSynth(home, song, soundFont, 5, recorded));

    const auto [gotRms, gotAbove] = SoundingStretchDb(recorded, 0.1, 0.7);
    EXPECT_NEAR(gotRms, wantRms, 1.5);
    EXPECT_LT(gotAbove - gotRms, -35) << "what played is not the bank's sine";
}

// The levels of notes the General MIDI synth plays through JACK, against figures worked by hand:
// the synth gives a note the square of its velocity and of its channel's volume (40 log10 of
// each over 127, in dB, as General MIDI asks), so a note at velocity 64, and one at velocity 127
// after the track's volume went to 64, each sound 40 log10(127/64) = 11.91 dB under the note at
// 127 and 127; that first note is as loud as the synthesizer library's own renderer makes it.
// The SoundFont beside the project (bank 1) is a steady sine, so each note's level is one figure.
TEST_F(SoundFontBankIntoJack, NotesThroughTheSynthSoundAtTheirVelocityAndTheTracksVolume) {
    const std::string song = home.file("levels.mid"), bank = home.file("levels.SF2");
    ASSERT_TRUE(talvotest::WriteSineSoundFont(bank, "Pure Sine"));
    // 120 BPM: key 69 at 0.5-1.5 s (velocity 127, volume 127), 2-3 s (velocity 64), 3.5-4.5 s
    // (velocity 127 after the volume went to 64).
    const std::string csv = home.file("levels.csv");
    std::ofstream(csv) << "0, 0, Header, 0, 1, 480\n1, 0, Start_track\n1, 0, Tempo, 500000\n"
                          "1, 0, Control_c, 0, 0, 0\n1, 0, Control_c, 0, 32, 1\n1, 0, Program_c, 0, 0\n"
                          "1, 0, Control_c, 0, 7, 127\n"
                          "1, 480, Note_on_c, 0, 69, 127\n1, 1440, Note_off_c, 0, 69, 0\n"
                          "1, 1920, Note_on_c, 0, 69, 64\n1, 2880, Note_off_c, 0, 69, 0\n"
                          "1, 3300, Control_c, 0, 7, 64\n"
                          "1, 3360, Note_on_c, 0, 69, 127\n1, 4320, Note_off_c, 0, 69, 0\n1, 4800, End_track\n"
                          "0, 0, End_of_file\n";
    ASSERT_TRUE(talvotest::CheckPasses("csvmidi '" + csv + "' '" + song + "'"));
    // Each note's steady middle, in seconds after the first sound.
    const double stretches[3] = {0.1, 1.6, 3.1};
    const std::string reference = home.file("reference.wav");
    ASSERT_TRUE(talvotest::CheckPasses("fluidsynth -ni -F '" + reference + "' -r 48000 -g 0.2 -R 0 -C 0 '" + bank +
                                       "' '" + song + "' >/dev/null 2>&1"));
    const double rendered = SoundingStretchDb(reference, stretches[0], 0.7).first;
    ASSERT_GT(rendered, -60.0) << "the renderer played nothing";

    const std::string recorded = home.file("recorded.wav");
    ASSERT_TRUE(PlayAndRecordTheSynth(home, song, soundFont, 8, recorded));

    double heard[3];
    for (int k = 0; k < 3; ++k) heard[k] = SoundingStretchDb(recorded, stretches[k], 0.7).first;
    const double under = 40 * std::log10(127.0 / 64.0);
    EXPECT_NEAR(heard[0], rendered, 1.0) << "the renderer gives " << rendered << " dB";
    EXPECT_NEAR(heard[0] - heard[1], under, 1.0) << "velocity 64: " << heard[1] << " dB against " << heard[0];
    EXPECT_NEAR(heard[0] - heard[2], under, 1.0) << "volume 64: " << heard[2] << " dB against " << heard[0];
    std::printf("heard %.2f, %.2f and %.2f dB RMS; the renderer %.2f dB\n", heard[0], heard[1], heard[2], rendered);
}
