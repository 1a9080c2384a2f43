// File > Export Audio of a project whose MIDI track plays the program's General MIDI synth, as a
// user sets it up: the synth inserted from an audio track's effects bin (its "Soft Synths" menu),
// the MIDI track's output chosen on its strip. The exported wave sounds the track's note where it
// lies and is silent before it and once it has rung out (sox); the export leaves the project,
// the now time among it, as it was (the saves before and after are equal byte for byte).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/GmReference.h"
#include "tests/support/ProjectSaves.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/support/UiSoftSynth.h"

namespace {

using talvotest::UiScreenshot;
using talvotest::UiSession;
using talvotest::UiWindow;

// 120 BPM, 960 ticks a quarter: one note, middle C at 1 s for a quarter second, on "Keys".
std::string ExpSynthSong(const talvotest::TempDir& home) {
    const std::string csv = home.file("song.csv"), song = home.file("song.mid");
    std::ofstream(csv) << "0, 0, Header, 1, 2, 960\n"
                          "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
                          "2, 0, Start_track\n2, 0, Title_t, \"Keys\"\n2, 1920, Note_on_c, 0, 60, 100\n"
                          "2, 2400, Note_off_c, 0, 60, 0\n2, 2400, End_track\n"
                          "0, 0, End_of_file\n";
    return talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok() ? song : std::string();
}

off_t ExpSynthFileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// The synth registered and the song written, the program started on it with a silent audio
// track imported, the synth inserted in that track's bin and the MIDI track's output chosen on
// its strip, as a user does it; saved as the project.
class ExportSynthProgram : public ::testing::Test {
protected:
    void SetUp() override {
        TALVO_REQUIRE_UI_SESSION();
        TALVO_REQUIRE_COMMAND("csvmidi");
        TALVO_REQUIRE_COMMAND("sox");
        TALVO_REQUIRE_COMMAND("soxi");
        m_soundFont = talvotest::GmSoundFont();
        TALVO_REQUIRE_TOOL(!m_soundFont.empty(), "no General MIDI SoundFont is installed");
        talvotest::RegisterGmSynth(home);
        song = ExpSynthSong(home);
        ASSERT_FALSE(song.empty());
        project = home.file("synth.tvp");
        session = std::make_unique<UiSession>(TALVO_APP_PROGRAM, home.path(), std::vector<std::string>{song});
        session->SetEnvironment("TALVO_SOUNDFONT", m_soundFont);
    }

    // Starts the program (with the wave output into waveOut when one is named) and sets up the project.
    void StartAndSetUp(const std::string& waveOut = {}) {
        UiSession& ui = *session;
        if (!waveOut.empty()) ui.SetEnvironment("TALVO_WAVE_OUT", waveOut);
        const std::string host = home.file("host.wav");
        // The synth's audio track: four silent seconds, which is the project's length too.
        ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 '" + host + "' trim 0 4"));
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Keys")) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("fi") && ui.WaitWindow("Import Audio") && ui.Key("alt+y") && ui.WaitIdle() &&
                    ui.Key("alt+n") && ui.Key("Home shift+End") && ui.Type(host) && ui.Key("Return") &&
                    ui.WaitNoWindow("Import Audio"))
            << ui.Error();

        // The synth from the audio strip's bin.
        const UiWindow audio = talvotest::MaximizeStrip(ui, "host");
        ASSERT_TRUE(audio) << ui.WindowList();
        ASSERT_TRUE(talvotest::InsertGmSynthInBin(ui, audio));
        // The audio strip minimized (the button before the maximize one), for the MIDI strip to show.
        ASSERT_TRUE(ui.Click(audio.x + audio.width - 2 - 16 - 8, audio.y + 3 + 6)) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the audio strip minimized", [&] { return talvotest::StripNamed(ui, "host").height < audio.height; }))
            << ui.WindowList();

        // The MIDI track's output (its strip's fifth row) to the synth.
        const UiWindow keys = talvotest::MaximizeStrip(ui, "Keys");
        ASSERT_TRUE(keys) << ui.WindowList();
        ASSERT_TRUE(ui.DoubleClick(keys.x + 20, keys.y + 20 + 16 * 4 + 7)) << ui.Error();
        const auto outputs = ui.WaitMenu("2-GM Synth 1");
        ASSERT_TRUE(talvotest::ChooseMenuItem(ui, outputs, "2-GM Synth 1")) << talvotest::MenuItemsText(outputs) << ui.Error();
        ASSERT_TRUE(ui.WaitMenuClosed() && ui.WaitIdle()) << ui.Error();
        ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
    }

    // File > Export Audio into path: a plain wave file (the first type), stereo (the second
    // channel format), 32 bits (the third depth: floats, no dither).
    bool ExportMix(const std::string& path) {
        UiSession& ui = *session;
        return ui.OpenMenu("fe") && ui.WaitWindow("Export Audio") && ui.Key("alt+n") && ui.Key("Home shift+End") &&
               ui.Type(path) && ui.Key("alt+t") && ui.Key("Home") && ui.Key("alt+c") && ui.Key("Home Down") &&
               ui.Key("alt+b") && ui.Key("Home Down Down") && ui.Key("Return") && ui.WaitNoWindow("Export Audio") &&
               ui.WaitIdle() && ui.WaitFor("the exported file", [&] { return ExpSynthFileSize(path) > 44; });
    }

    talvotest::TempDir home;
    std::string song, project;
    std::unique_ptr<UiSession> session;

private:
    std::string m_soundFont;
};

TEST_F(ExportSynthProgram, TheExportSoundsTheMidiTracksSynthAndLeavesTheProjectAsItWas) {
    StartAndSetUp();
    if (HasFatalFailure()) return;
    UiSession& ui = *session;

    // The engine sizes the graph's buffers the first time it runs, and the project keeps that
    // size: one play and stop first. Then the now time at the end, away from the export's start.
    ASSERT_TRUE(ui.OpenMenu("tp") && ui.StopTransport() && ui.OpenMenu("td") && ui.WaitIdle()) << ui.Error();
    const auto save = [&] {
        return ui.Save() && ui.WaitIdle() ? talvotest::WithoutFileStats(talvotest::ReadFileBytes(project)) : std::string();
    };
    const std::string before = save();
    ASSERT_FALSE(before.empty());

    const std::string mix = home.file("mix.wav");
    ASSERT_TRUE(ExportMix(mix)) << ui.Error() << ui.WindowList();
    // The project's four seconds; the note (1 s to 1.25 s) sounds, nothing before it, nothing
    // once it has rung out.
    EXPECT_EQ(talvotest::ToolOutput("soxi -s '" + mix + "'"), "176400\n");
    EXPECT_EQ(talvotest::ToolOutput("soxi -c '" + mix + "'"), "2\n");
    EXPECT_EQ(talvotest::SoxStretchDb(mix, 0.0, 0.99, "Pk lev dB"), -INFINITY) << "sound before the note";
    EXPECT_GT(talvotest::SoxStretchDb(mix, 1.0, 0.25, "RMS lev dB"), -50.0) << "the note is not heard";
    EXPECT_LT(talvotest::SoxStretchDb(mix, 3.0, 1.0, "Pk lev dB"), -60.0) << "sound after the note rang out";
    // The project, its now time among it, as before the export.
    EXPECT_TRUE(save() == before) << "the export changed the project";

    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The frames a 16-bit stereo wave output's header gives (the output keeps it right as it writes).
long ExpSynthFrames(const std::string& wav) {
    std::ifstream f(wav, std::ios::binary);
    unsigned char b[44] = {};
    f.read(reinterpret_cast<char*>(b), sizeof b);
    return f ? long(b[40] | (b[41] << 8) | (b[42] << 16) | (long(b[43]) << 24)) / 4 : -1;
}

// Transport > Play until the wave output holds 'seconds' more than when it was chosen, Transport
// > Stop; the frame of the output at which the take's stretch begins. The output is one stream
// for the whole session (the synth's port plays into it all along), so each take is found after
// the frames that stood there before it.
::testing::AssertionResult ExpSynthPlayTake(UiSession& ui, const std::string& out, double seconds, long* from) {
    *from = ExpSynthFrames(out);
    if (*from < 0) return ::testing::AssertionFailure() << "no output";
    const long enough = *from + long(seconds * 44100);
    if (!(ui.OpenMenu("tp") && ui.WaitFor("the take played", [&] { return ExpSynthFrames(out) >= enough; }) &&
          ui.StopTransport()))
        return ::testing::AssertionFailure() << ui.Error();
    return ::testing::AssertionSuccess();
}

// Seconds into the file where sound first sets in (10 ms steps), -1 for none.
double ExpSynthOnset(const std::string& wav) {
    const double length = talvotest::SoxSeconds(wav);
    for (double t = 0.0; t < length; t += 0.01)
        if (talvotest::SoxStretchDb(wav, t, 0.01, "Pk lev dB") > -60.0) return t;
    return -1.0;
}

// Played from the start, stopped, played from the start again (after Go to Start, after an
// export, after Stop and Rewind): every take sounds the note a second in at the wave output, as
// the other output the program holds open meanwhile (the synth's MIDI port) plays on.
TEST_F(ExportSynthProgram, EveryPlayFromTheStartSoundsTheNote) {
    const std::string out = home.file("out.wav");
    StartAndSetUp(out);
    if (HasFatalFailure()) return;
    UiSession& ui = *session;
    long from[4] = {};
    ASSERT_TRUE(ExpSynthPlayTake(ui, out, 3.0, &from[0]));
    ASSERT_TRUE(ui.OpenMenu("to") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ExpSynthPlayTake(ui, out, 3.0, &from[1]));
    ASSERT_TRUE(ExportMix(home.file("mix.wav"))) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.OpenMenu("to") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ExpSynthPlayTake(ui, out, 3.0, &from[2]));
    ASSERT_TRUE(ui.OpenMenu("tr") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ExpSynthPlayTake(ui, out, 3.0, &from[3]));
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("take " + std::to_string(i + 1));
        const std::string take = home.file("take" + std::to_string(i + 1) + ".wav");
        ASSERT_TRUE(talvotest::CheckPasses("sox '" + out + "' '" + take + "' trim " + std::to_string(from[i]) + "s 3"));
        const double onset = ExpSynthOnset(take);
        ASSERT_GE(onset, 0.0) << "the take is silent";
        // A second in, late by no more than the time the play command takes to start and the
        // output's latency.
        EXPECT_GE(onset, 0.95);
        EXPECT_LE(onset, 2.0);
        EXPECT_GT(talvotest::SoxStretchDb(take, onset, 0.25, "RMS lev dB"), -50.0);
    }
}

}  // namespace
