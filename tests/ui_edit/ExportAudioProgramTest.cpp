// File > Export Audio as a user runs it on a project with one clip of sox's 3-second tone: a
// Broadcast Wave file of 24 bits has the tone's rate, channels, length, peak and RMS (sox), and
// its "bext" record names the project with time reference 0 (mediainfo); split channels give two
// mono files named from the pattern; the MP3 kind writes MPEG audio; Windows Media, with no codec
// here, is cancelled with its message and writes nothing; a registered external
// encoder (lame) gets the wave file, its entry's KeepWaveFile keeping it beside the MP3 (asking
// before it replaces a wave of that name), and no temporary file is left; one that fails says so
// and leaves the mix as a wave file. Each track exported to its own file holds its own tone only.
// Tracks > Mixdown to Track(s) puts the mix on a new track, one undo step. The project saves byte
// for byte as before every export, the engine's first run included.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "resources/Resources.h"
#include "tests/support/BextFields.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiBounce.h"
#include "tests/support/UiSession.h"
#include "tests/ui_edit/ToneProject.h"

namespace {

// The wave files anywhere under a folder.
std::set<std::string> WavesUnder(const std::string& folder) {
    std::set<std::string> found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        if (e.path().extension() == ".wav" || e.path().extension() == ".WAV") found.insert(e.path().string());
    return found;
}

// The files of now that were not there before.
std::vector<std::string> NewOnes(const std::set<std::string>& before, const std::set<std::string>& now) {
    std::vector<std::string> out;
    for (const std::string& f : now)
        if (!before.count(f)) out.push_back(f);
    return out;
}

using talvotest::UiSession;
using talvotest::UiWindow;

// "Maximum amplitude" and "RMS amplitude" of sox's stat, as dB.
double ExportStatDb(const std::string& file, const std::string& what) {
    const std::string v = talvotest::ToolFirstLine("sox '" + file + "' -n stat 2>&1 | sed -n 's/^" + what +
                                                   " amplitude: *//p'");
    return v.empty() ? -999.0 : 20.0 * std::log10(std::stod(v));
}

std::string ExportTool(const std::string& command) { return talvotest::ToolFirstLine(command + " 2>&1"); }

// The dialog answered: the file name, then the type, channel, bit-depth and source lists moved
// by keys from where they start (the last export's choices).
bool AnswerExportDialog(UiSession& ui, const std::string& name, const std::string& typeKeys,
                        const std::string& channelKeys, const std::string& bitKeys, const std::string& sourceKeys) {
    if (!ui.OpenMenu("fe") || !ui.WaitWindow("Export Audio")) return false;
    if (!ui.Key("alt+n") || !ui.Key("Home shift+End") || !ui.Type(name)) return false;
    if (!typeKeys.empty() && !(ui.Key("alt+t") && ui.Key(typeKeys))) return false;
    if (!channelKeys.empty() && !(ui.Key("alt+c") && ui.Key(channelKeys))) return false;
    if (!bitKeys.empty() && !(ui.Key("alt+b") && ui.Key(bitKeys))) return false;
    if (!sourceKeys.empty() && !(ui.Key("alt+s") && ui.Key(sourceKeys))) return false;
    return ui.Key("Return") && ui.WaitNoWindow("Export Audio");
}

bool ExportFromDialog(UiSession& ui, const std::string& name, const std::string& typeKeys,
                      const std::string& channelKeys, const std::string& bitKeys, const std::string& sourceKeys = "") {
    return AnswerExportDialog(ui, name, typeKeys, channelKeys, bitKeys, sourceKeys) && ui.WaitIdle();
}


// A song with one MIDI track, "Keys", the current one (csvmidi): each audio import makes a track of its own.
bool WriteKeysSong(const talvotest::TempDir& home, const std::string& song) {
    const std::string csv = home.file("song.csv");
    std::ofstream(csv) << "0, 0, Header, 1, 2, 960\n1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
                          "2, 0, Start_track\n2, 0, Title_t, \"Keys\"\n2, 0, End_track\n0, 0, End_of_file\n";
    return talvotest::CheckPasses("csvmidi '" + csv + "' '" + song + "'");
}

// What the encoder tests run: the X session, sox, lame, mediainfo and csvmidi (a skip without one).
#define REQUIRE_ENCODER_TOOLS()                                                              \
    TALVO_REQUIRE_UI_SESSION();                                                              \
    TALVO_REQUIRE_COMMAND("sox");                                                            \
    TALVO_REQUIRE_COMMAND("lame");                                                           \
    TALVO_REQUIRE_COMMAND("mediainfo");                                                      \
    TALVO_REQUIRE_TOOL(access("/usr/bin/csvmidi", X_OK) == 0, "midicsv is not installed")

// An encoder's registry entry: the program's folder as "Path" (a program named by its path, or
// else found on the search path), writing MP3 files.
std::string EncoderEntry(const std::string& id, const std::string& name, const std::string& program,
                         const std::string& commandLine, bool keepWave) {
    const std::string path = program.find('/') != std::string::npos ? program : ExportTool("which " + program);
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return "key \"FenwirthExtAudioEncoders\" \"" + id + "\"\n  \"Name\" sz \"" + name +
           "\"\n  \"Description\" sz \"MPEG layer 3\"\n  \"Path\" sz \"" + folder +
           "\"\n  \"Extension\" sz \".mp3\"\n  \"CommandLine\" sz \"" + commandLine +
           "\"\n  \"InProcess\" dword 0x00000000\n  \"KeepWaveFile\" dword 0x0000000" + (keepWave ? "1" : "0") +
           "\n";
}

using talvotest::BounceStrips;
using talvotest::BounceToTrackStereo;
using talvotest::BouncedWave;

// Two tracks of different tones exported each to its own file: the pattern's "*" takes the
// track's name and the file's number, and each file holds its own track's tone and nothing of the
// other's. A name without "*" for several files is refused before anything is written.
TEST(ExportAudioProgram, EachTrackToItsOwnFileHoldsThatTracksToneOnly) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_TOOL(access("/usr/bin/csvmidi", X_OK) == 0, "midicsv is not installed");
    talvotest::TempDir home;
    const std::string low = home.file("low.wav"), high = home.file("high.wav"), project = home.file("tracks.tvp");
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -b 16 -c 2 '" + low + "' synth 3 sine 200 gain -12"));
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -b 16 -c 2 '" + high + "' synth 3 sine 3000 gain -12"));
    const std::string song = home.file("song.mid");
    ASSERT_TRUE(WriteKeysSong(home, song));
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Keys")) << ui.Error();
    ASSERT_TRUE(talvotest::SaveAsAndImport(ui, project, low)) << ui.Error();
    ASSERT_TRUE(ui.AnswerFileDialog("fi", "Import Audio", high)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("both tracks", [&] { return !ui.FindWindows("low").empty() && !ui.FindWindows("high").empty(); }))
        << ui.WindowList();
    const auto save = [&] { return talvotest::SaveAndRead(ui, project); };
    const std::string before = save();
    ASSERT_FALSE(before.empty());

    ASSERT_TRUE(ExportFromDialog(ui, home.file("trk*.wav"), "", "", "", "Home")) << ui.Error();
    const struct {
        const char* file;
        const std::string& own;
        const std::string& other;
    } kFiles[] = {{"trk-low-1.wav", low, high}, {"trk-high-2.wav", high, low}};
    for (const auto& f : kFiles) {
        SCOPED_TRACE(f.file);
        const std::string path = home.file(f.file);
        ASSERT_TRUE(std::filesystem::exists(path)) << ui.WindowList();
        EXPECT_EQ(ExportTool("soxi -c '" + path + "'"), "2");
        EXPECT_EQ(ExportTool("soxi -s '" + path + "'"), "132300");
        // Dither leaves a few steps of noise; the other tone left in would leave its whole 0.25.
        EXPECT_LE(talvotest::WaveResidue(f.own, path), 0.001);
        EXPECT_GE(talvotest::WaveResidue(f.other, path), 0.2);
    }
    EXPECT_FALSE(std::filesystem::exists(home.file("trk.wav")));
    EXPECT_TRUE(save() == before) << "the export changed the project";

    // A range chosen by time (the first measure, 2 s, over every track): each track cut to it.
    ASSERT_TRUE(talvotest::SelectByTime(ui, "1:01:000", "2:01:000")) << ui.Error();
    ASSERT_TRUE(ExportFromDialog(ui, home.file("sel*.wav"), "", "", "", "")) << ui.Error();
    for (const auto& f : kFiles) {
        const std::string path = home.file(std::string("sel") + (f.file + 3)), ref = path + ".ref.wav";
        SCOPED_TRACE(path);
        ASSERT_TRUE(std::filesystem::exists(path)) << ui.WindowList();
        EXPECT_EQ(ExportTool("soxi -s '" + path + "'"), "88200");
        ASSERT_TRUE(talvotest::CheckPasses("sox '" + f.own + "' '" + ref + "' trim 0 2"));
        EXPECT_LE(talvotest::WaveResidue(ref, path), 0.001);
    }

    // One name for two files: the reason, and nothing written.
    ASSERT_TRUE(AnswerExportDialog(ui, home.file("one.wav"), "", "", "", "")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("put a * in the file name")) << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle() && ui.Key("Return") && ui.WaitNoWindow("put a * in the file name")) << ui.Error();
    EXPECT_FALSE(std::filesystem::exists(home.file("one.wav")));
}

// The name field as a user types into it: the dialog opens with the last path selected, so a
// bare name typed at once replaces it and goes into the last export's folder; a folder that does
// not exist is refused with a message and nothing is made.
TEST(ExportAudioProgram, ATypedNameIsUsedAsTypedAndAMissingFolderIsRefused) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_TOOL(access("/usr/bin/csvmidi", X_OK) == 0, "midicsv is not installed");
    talvotest::TempDir home;
    const std::string tone = home.file("tone.wav"), project = home.file("named.tvp");
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -b 16 -c 2 '" + tone + "' synth 1 sine 440 gain -12"));
    const std::string song = home.file("song.mid");
    ASSERT_TRUE(WriteKeysSong(home, song));
    std::filesystem::create_directories(home.file("out"));
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Keys")) << ui.Error();
    ASSERT_TRUE(talvotest::SaveAsAndImport(ui, project, tone)) << ui.Error();
    ASSERT_TRUE(ExportFromDialog(ui, home.file("out/first.wav"), "", "", "", "")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the first export", [&] { return std::filesystem::exists(home.file("out/first.wav")); }));

    ASSERT_TRUE(ui.OpenMenu("fe") && ui.WaitWindow("Export Audio")) << ui.Error();
    ASSERT_TRUE(ui.Type("typed.wav") && ui.Key("Return") && ui.WaitNoWindow("Export Audio") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the typed name", [&] { return std::filesystem::exists(home.file("out/typed.wav")); }))
        << ui.Error() << ui.WindowList();
    EXPECT_EQ(ExportTool("soxi -s '" + home.file("out/typed.wav") + "'"), "44100");

    for (const std::string& missing : {home.file("nowhere/deeper/x.wav"), home.file("out/first.wav") + "/x.wav"}) {
        SCOPED_TRACE(missing);
        ASSERT_TRUE(ui.OpenMenu("fe") && ui.WaitWindow("Export Audio")) << ui.Error();
        ASSERT_TRUE(ui.Type(missing) && ui.Key("Return")) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("does not exist")) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.WaitIdle() && ui.Key("Return") && ui.WaitNoWindow("does not exist")) << ui.Error();
        // Back in the dialog, the name selected again: Escape leaves it.
        ASSERT_TRUE(ui.WaitWindow("Export Audio") && ui.Key("Escape") && ui.WaitNoWindow("Export Audio")) << ui.Error();
    }
    EXPECT_FALSE(std::filesystem::exists(home.file("nowhere")));
    EXPECT_TRUE(std::filesystem::is_regular_file(home.file("out/first.wav")));
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// The project's title, taken from the song's name when the song is opened, reaches an external
// encoder as one argument of its own: lame writes it whole as the MP3's title, and the quote, the
// ";" and the "$(...)" in it start nothing.
TEST(ExportAudioProgram, TheProjectsTitleReachesTheEncoderAsOneArgument) {
    REQUIRE_ENCODER_TOOLS();
    talvotest::TempDir home;
    const std::string tone = home.file("tone.wav"), project = home.file("titled.tvp"), keep = home.file("keep");
    ASSERT_TRUE(talvotest::WriteTone(tone));
    std::filesystem::create_directories(keep);
    std::ofstream(keep + "/file") << "kept";
    const std::string title = "Night \"live\"; rm -rf '" + keep + "' $(touch '" + home.file("ran") + "')";
    std::string quoted;
    for (const char c : title) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    const std::string csv = home.file("song.csv"), song = home.file("song.mid");
    std::ofstream(csv) << "0, 0, Header, 1, 1, 960\n1, 0, Start_track\n1, 0, Title_t, \"" << quoted
                       << "\"\n1, 0, Tempo, 500000\n1, 0, Time_signature, 4, 2, 24, 8\n1, 0, End_track\n"
                          "0, 0, End_of_file\n";
    ASSERT_TRUE(talvotest::CheckPasses("csvmidi '" + csv + "' '" + song + "'"));
    std::ofstream(home.file("HKEY_CLASSES_ROOT.registry"))
        << "talvo-registry 1\nkey \"FenwirthExtAudioEncoders\"\n"
        << EncoderEntry("{7D2E6E30-9C2F-4E77-8A5D-3B4C5D6E7F80}", "Titled encoder", "lame",
                        "lame --quiet --tt %T %I %O", false);

    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(talvotest::SaveAsAndImport(ui, project, tone)) << ui.Error();
    const std::string before = talvotest::SaveAndRead(ui, project);
    ASSERT_FALSE(before.empty());
    // The encoder is the fifth type, after wave, Broadcast Wave, Windows Media and MP3.
    const std::string mp3 = home.file("titled.mp3");
    ASSERT_TRUE(ExportFromDialog(ui, mp3, "Home Down Down Down Down", "", "")) << ui.Error();
    ASSERT_TRUE(std::filesystem::exists(mp3)) << ui.WindowList();
    EXPECT_EQ(ExportTool("mediainfo --Inform='General;%Title%' '" + mp3 + "'"), title);
    EXPECT_EQ(ExportTool("mediainfo --Inform='Audio;%Format% %Format_Profile%' '" + mp3 + "'"), "MPEG Audio Layer 3");
    EXPECT_TRUE(std::filesystem::exists(keep + "/file"));
    EXPECT_FALSE(std::filesystem::exists(home.file("ran")));
    // Without KeepWaveFile nothing but the MP3 is left of the export.
    EXPECT_FALSE(std::filesystem::exists(home.file("titled.wav")));
    // The encoder's file can be whole before the program has taken its temporary wave away.
    auto temporaryWaves = [&] {
        std::string found;
        for (const auto& e : std::filesystem::recursive_directory_iterator(home.path()))
            if (e.path().string().find(".TMP.WAV") != std::string::npos) found += e.path().string() + " ";
        return found;
    };
    EXPECT_TRUE(ui.WaitFor("the temporary wave removed", [&] { return temporaryWaves().empty(); })) << temporaryWaves();
    EXPECT_TRUE(talvotest::SaveAndRead(ui, project) == before) << "the export changed the project";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

TEST(ExportAudioProgram, BroadcastWaveSplitMp3AndAnExternalEncoderFromTheFileMenu) {
    REQUIRE_ENCODER_TOOLS();
    talvotest::TempDir home;
    const std::string tone = home.file("tone.wav"), project = home.file("export.tvp");
    ASSERT_TRUE(talvotest::WriteTone(tone));
    const std::string song = talvotest::WriteEmptySong(home);
    ASSERT_FALSE(song.empty());
    // Encoder entries as their installers write them: lame in a folder of its own, keeping the
    // wave. It starts late, as on a busy machine: longer than the program's timers take to come
    // round twice, so an export that answered idle before its encoder was done would be seen.
    const std::string slowLame = home.file("slow-lame");
    std::ofstream(slowLame) << "#!/bin/sh\nsleep 1.5\nexec lame \"$@\"\n";
    ASSERT_EQ(chmod(slowLame.c_str(), 0755), 0);
    std::ofstream(home.file("HKEY_CLASSES_ROOT.registry"))
        << "talvo-registry 1\nkey \"FenwirthExtAudioEncoders\"\n"
        << EncoderEntry("{5B0C4C1E-7A0D-4C55-9E3B-1F2A3B4C5D6E}", "Lame encoder", slowLame,
                        "slow-lame --quiet %I %O", true)
        << EncoderEntry("{6C1D5D2F-8B1E-4D66-8F4C-2A3B4C5D6E7F}", "Failing encoder", "false", "false %I %O", false);

    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(talvotest::SaveAsAndImport(ui, project, tone)) << ui.Error();
    const auto save = [&] { return talvotest::SaveAndRead(ui, project); };
    // The first export is the engine's first run for this project: it changes no save either.
    const std::string before = save();
    ASSERT_FALSE(before.empty());

    // Broadcast Wave (the second type), 24 bits (the second depth), as the source.
    const std::string bwf = home.file("mix.wav");
    ASSERT_TRUE(ExportFromDialog(ui, bwf, "Down", "", "Home Down")) << ui.Error();
    ASSERT_TRUE(std::filesystem::exists(bwf)) << ui.WindowList() << ui.Error();
    EXPECT_EQ(ExportTool("soxi -r '" + bwf + "'"), "44100");
    EXPECT_EQ(ExportTool("soxi -c '" + bwf + "'"), "2");
    EXPECT_EQ(ExportTool("soxi -b '" + bwf + "'"), "24");
    EXPECT_EQ(ExportTool("soxi -s '" + bwf + "'"), "132300");
    EXPECT_NEAR(ExportStatDb(bwf, "Maximum"), ExportStatDb(tone, "Maximum"), 0.1);
    EXPECT_NEAR(ExportStatDb(bwf, "RMS"), ExportStatDb(tone, "RMS"), 0.1);
    EXPECT_EQ(ExportTool("mediainfo --Inform='General;%Description%' '" + bwf + "'"), "export");
    EXPECT_EQ(ExportTool("mediainfo --Inform='Audio;%Delay_Source%' '" + bwf + "'"), "Container (bext)");
    EXPECT_EQ(std::atof(ExportTool("mediainfo --Inform='Audio;%Delay%' '" + bwf + "'").c_str()), 0.0);
    // The record names the program as its version block does: the file version in the originator
    // reference, the product and its version at the end of the coding history.
    const std::u16string version16 = TALVO_FILE_VERSION;
    const std::string version(version16.begin(), version16.end());
    EXPECT_EQ(talvotest::BextFields(bwf), "export|0|" + version + "|A=PCM,F=44100,W=24,M=stereo,T=Talvo " + version);
    const std::string afterBwf = save();
    EXPECT_TRUE(afterBwf == before) << "the export changed the project";

    // Plain wave, split into mono files: the pattern's "*" takes the source and the channel.
    ASSERT_TRUE(ExportFromDialog(ui, home.file("mix*.wav"), "Home", "Home Down Down", "")) << ui.Error();
    for (const char* n : {"1", "2"}) {
        const std::string f = home.file(std::string("mix-") + n + ".wav");
        ASSERT_TRUE(std::filesystem::exists(f)) << f;
        EXPECT_EQ(ExportTool("soxi -c '" + f + "'"), "1");
        EXPECT_EQ(ExportTool("soxi -s '" + f + "'"), "132300");
    }

    // MP3 (the fourth type), stereo, its options as they stand.
    const std::string mp3 = home.file("mix.mp3");
    ASSERT_TRUE(AnswerExportDialog(ui, mp3, "Home Down Down Down", "Home Down", "Home", "") && ui.WaitWindow("MP3 Options") &&
                ui.Key("Return") && ui.WaitNoWindow("MP3 Options") && ui.WaitIdle())
        << ui.Error();
    ASSERT_TRUE(std::filesystem::exists(mp3)) << ui.WindowList();
    EXPECT_EQ(ExportTool("mediainfo --Inform='Audio;%Format% %Format_Profile%' '" + mp3 + "'"), "MPEG Audio Layer 3");

    // Windows Media (the third type) has no codec here: the export is cancelled with its
    // message, writes nothing and leaves the project as it was.
    const std::string wma = home.file("mix.wma");
    ASSERT_TRUE(ui.OpenMenu("fe") && ui.WaitWindow("Export Audio") && ui.Key("alt+n") && ui.Key("Home shift+End") &&
                ui.Type(wma) && ui.Key("alt+t") && ui.Key("Home Down Down") && ui.Key("Return") &&
                ui.WaitNoWindow("Export Audio"))
        << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("No Windows Media audio codec")) << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle() && ui.Key("Return") && ui.WaitNoWindow("No Windows Media audio codec")) << ui.Error();
    EXPECT_FALSE(std::filesystem::exists(wma));
    EXPECT_TRUE(save() == before) << "the cancelled export changed the project";

    // The registered encoder, the fifth type: its MP3, the kept wave (the name's case kept, only
    // its extension changed), no temporary file.
    const std::string encoded = home.file("Enc Mix.mp3"), keptWave = home.file("Enc Mix.wav");
    ASSERT_TRUE(ExportFromDialog(ui, encoded, "Home Down Down Down Down", "", "")) << ui.Error();
    ASSERT_TRUE(std::filesystem::exists(encoded)) << ui.WindowList();
    EXPECT_EQ(ExportTool("mediainfo --Inform='Audio;%Format% %Format_Profile%' '" + encoded + "'"),
              "MPEG Audio Layer 3");
    EXPECT_EQ(ExportTool("soxi -s '" + keptWave + "'"), "132300");
    // Again over a wave of that name (here a short one): No keeps it, Yes replaces it.
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replaced" : "kept");
        ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -b 16 -c 2 '" + keptWave + "' synth 0.01 sine 220"));
        const std::string shortWave = ExportTool("soxi -s '" + keptWave + "'");
        ASSERT_NE(shortWave, "132300");
        ASSERT_TRUE(ui.OpenMenu("fe") && ui.WaitWindow("Export Audio") && ui.Key("alt+n") && ui.Key("Home shift+End") &&
                    ui.Type(encoded) && ui.Key("Return") && ui.WaitNoWindow("Export Audio"))
            << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("already exists")) << ui.WindowList();
        ASSERT_TRUE(ui.WaitIdle() && ui.Key(replace ? "alt+y" : "alt+n") && ui.WaitNoWindow("already exists") &&
                    ui.WaitIdle())
            << ui.Error();
        EXPECT_EQ(ExportTool("soxi -s '" + keptWave + "'"), replace ? "132300" : shortWave);
        EXPECT_EQ(ExportTool("mediainfo --Inform='Audio;%Format% %Format_Profile%' '" + encoded + "'"),
                  "MPEG Audio Layer 3");
    }

    // An encoder that fails: its message, and the mix kept as a wave file beside the target.
    ASSERT_TRUE(ui.OpenMenu("fe") && ui.WaitWindow("Export Audio") && ui.Key("alt+n") && ui.Key("Home shift+End") &&
                ui.Type(home.file("bad.mp3")) && ui.Key("alt+t") && ui.Key("Home Down Down Down Down Down") &&
                ui.Key("Return") && ui.WaitNoWindow("Export Audio"))
        << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("mix is kept in")) << ui.WindowList();
    ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("mix is kept in")) << ui.Error();
    EXPECT_FALSE(std::filesystem::exists(home.file("bad.mp3")));
    EXPECT_EQ(ExportTool("soxi -s '" + home.file("bad.wav") + "'"), "132300");
    for (const auto& e : std::filesystem::recursive_directory_iterator(home.path()))
        EXPECT_EQ(e.path().string().find(".TMP.WAV"), std::string::npos) << e.path();
    EXPECT_TRUE(save() == before) << "the exports changed the project";

    // Tracks > Mixdown to Track(s), stereo: a new track named after its file, whose clip holds the
    // mix from the range's start (the whole project: sample 0); one undo step gives the old save,
    // its redo the save from after the bounce.
    const auto stripCount = [&] { return BounceStrips(ui); };
    ASSERT_EQ(stripCount(), 0u);
    ASSERT_TRUE(BounceToTrackStereo(ui)) << ui.Error() << ui.WindowList();
    const std::string bounced = save();
    EXPECT_FALSE(bounced == before);
    const std::string bounceFile = BouncedWave(home.path());
    ASSERT_FALSE(bounceFile.empty());
    EXPECT_EQ(ExportTool("soxi -s '" + bounceFile + "'"), "132300");
    EXPECT_NEAR(ExportStatDb(bounceFile, "RMS"), ExportStatDb(tone, "RMS"), 0.1);
    // Undone (Ctrl+Z), the project saves as before the bounce: the views list their rows, keep
    // their state and bind their strips' controls by the project's track order, which followed
    // the new track in and out.
    ASSERT_TRUE(ui.Key("ctrl+z")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the new track's strip to go", [&] { return stripCount() == 0; })) << ui.WindowList();
    const std::string undone = save();
    EXPECT_TRUE(undone == before) << "the undone bounce changed the project";
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the new track's strip again", [&] { return stripCount() > 0; })) << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(save() == bounced) << "the redone bounce saves as the bounce did";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Process > Audio > Normalize to -1 dB peaks the selected clip at 0.891 (sox); Gain at 0 dB with
// both outputs inverted, mixed with the clip it came from, is silence. Each is one undo step:
// undone, the save is the one from before and every wave file of the project has its old data.
// The built-in presets chosen from the sheets' preset box do the same as their names: "Normalize
// to -1.0dB" over a typed 0 dB peaks at 0.891, and "6dB Cut" over the inverted gain halves the
// clip with its polarity kept.
TEST(ExportAudioProgram, NormalizeAndInvertingGainFromTheProcessMenuThenUndo) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("sha256sum");
    TALVO_REQUIRE_TOOL(access("/usr/bin/csvmidi", X_OK) == 0, "midicsv is not installed");
    talvotest::TempDir home;
    const std::string tone = home.file("tone.wav"), project = home.file("level.tvp");
    ASSERT_TRUE(talvotest::WriteTone(tone));
    const std::string song = talvotest::WriteEmptySong(home);
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(talvotest::SaveAsAndImport(ui, project, tone)) << ui.Error();
    // The clip's three seconds: a measure and two beats.
    ASSERT_TRUE(talvotest::SelectByTime(ui, "1:01:000", "2:03:000")) << ui.Error();
    const auto save = [&] { return talvotest::SaveAndRead(ui, project); };
    // Every wave file of the project with its data's digest.
    const auto waves = [&] { return talvotest::WaveDigests(home.file("Projects")); };
    const auto made = [&](const std::map<std::string, std::string>& before) {
        std::string file;
        for (const auto& [name, digest] : waves())
            if (!before.count(name)) file = name;
        return file;
    };
    const std::string plain = save();
    const auto plainWaves = waves();

    ASSERT_TRUE(ui.OpenMenu("pan") && ui.WaitWindow("Normalize") && ui.Key("alt+p") && ui.Key("Home shift+End") &&
                ui.Type("-1") && ui.Key("Return") && ui.WaitNoWindow("Normalize") && ui.WaitIdle())
        << ui.Error();
    const std::string normalized = made(plainWaves);
    ASSERT_FALSE(normalized.empty()) << ui.WindowList();
    const std::string peak = ExportTool("sox '" + normalized + "' -n stat 2>&1 | sed -n 's/^Maximum amplitude: *//p'");
    EXPECT_NEAR(std::atof(peak.c_str()), 0.891, 0.001);
    EXPECT_FALSE(save() == plain);
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_TRUE(save() == plain) << "undo of Normalize";
    for (const auto& [name, digest] : waves())
        if (plainWaves.count(name)) {
            EXPECT_EQ(digest, plainWaves.at(name)) << name;
        }

    ASSERT_TRUE(ui.OpenMenu("pag") && ui.WaitWindow("Gain") && ui.Key("alt+i") && ui.Key("alt+n") &&
                ui.Key("Return") && ui.WaitNoWindow("Gain") && ui.WaitIdle())
        << ui.Error();
    std::string gainFile;
    for (const auto& [name, digest] : waves())
        if (!plainWaves.count(name) && name != normalized) gainFile = name;
    ASSERT_FALSE(gainFile.empty()) << ui.WindowList();
    const std::string residue = ExportTool("sox -m '" + tone + "' '" + gainFile +
                                           "' -n stat 2>&1 | sed -n 's/^Maximum amplitude: *//p'");
    EXPECT_LE(std::atof(residue.c_str()), 1.0 / 32768) << residue;
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_TRUE(save() == plain) << "undo of Gain";

    // A preset from the box left of the sheet's save button: Down steps through the sorted list,
    // choosing each, until the box shows the name.
    const auto choosePreset = [&](const std::string& name) {
        UiWindow button;
        for (const UiWindow& w : ui.FindWindows("Save Preset"))
            if (w.name == "Save Preset") button = w;
        if (!button || !ui.Click(button.x - 30, button.CentreY())) return false;
        const auto shown = [&] {
            for (const UiWindow& w : ui.FindWindows(name))
                if (w.name == name) return true;
            return false;
        };
        for (int step = 0; step < 40 && !shown(); ++step)
            if (!ui.Key("Down") || !ui.WaitIdle()) return false;
        return shown();
    };
    const auto peakOf = [&](const std::string& command) {
        return std::atof(ExportTool(command + " -n stat 2>&1 | sed -n 's/^Maximum amplitude: *//p'").c_str());
    };
    const double tonePeak = peakOf("sox '" + tone + "'");
    ASSERT_GT(tonePeak, 0.4);
    auto before = waves();
    ASSERT_TRUE(ui.OpenMenu("pan") && ui.WaitWindow("Normalize") && ui.Key("alt+p") && ui.Key("Home shift+End") &&
                ui.Type("0") && choosePreset("Normalize to -1.0dB") && ui.Key("Return") &&
                ui.WaitNoWindow("Normalize") && ui.WaitIdle())
        << ui.Error() << ui.WindowList();
    const std::string presetNormalized = made(before);
    ASSERT_FALSE(presetNormalized.empty()) << ui.WindowList();
    EXPECT_NEAR(peakOf("sox '" + presetNormalized + "'"), 0.891, 0.001);
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    before = waves();
    ASSERT_TRUE(ui.OpenMenu("pag") && ui.WaitWindow("Gain") && choosePreset("6dB Cut") && ui.Key("Return") &&
                ui.WaitNoWindow("Gain") && ui.WaitIdle())
        << ui.Error() << ui.WindowList();
    const std::string cut = made(before);
    ASSERT_FALSE(cut.empty()) << ui.WindowList();
    EXPECT_NEAR(peakOf("sox '" + cut + "'") / tonePeak, 0.501, 0.002) << "6 dB down";
    // Mixed at half each: (1 + 0.501) / 2 with the polarity kept, (1 - 0.501) / 2 inverted.
    EXPECT_NEAR(peakOf("sox -m '" + tone + "' '" + cut + "'") / tonePeak, 0.7505, 0.003) << "its polarity kept";
    EXPECT_FALSE(save().empty());
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace

namespace {

std::string ResolutionKeys(int place) {
    std::string keys = "Home";
    for (int i = 0; i < place; ++i) keys += " Down";
    return keys;
}

// Process > Audio > Extract Timing over a sox click track of 120 BPM in a project at 100 BPM: a
// pulse a quarter gives one tempo of 500000 us a quarter at the range's start (midicsv of the
// project saved as MIDI); a pulse an eighth gives entries 480 ticks apart, and the tempo the
// audio asks for (60 BPM). One undo step gives the old tempo back.
TEST(ExportAudioProgram, ExtractTimingFromAClickTrackSetsTheTempo) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_TOOL(access("/usr/bin/csvmidi", X_OK) == 0, "midicsv is not installed");
    talvotest::TempDir home;
    const std::string click = home.file("click.wav"), project = home.file("timing.tvp");
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -b 16 -c 1 '" + click +
                                       "' synth 0.02 sine 1000 pad 0 0.48 repeat 7"));
    const std::string song = talvotest::WriteEmptySong(home, 600000);
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(talvotest::SaveAsAndImport(ui, project, click)) << ui.Error();
    // The clip's four seconds lie inside two measures at 100 BPM.
    ASSERT_TRUE(talvotest::SelectByTime(ui, "1:01:000", "3:01:000")) << ui.Error();
    const auto tempos = [&](const std::string& name) {
        const std::string mid = home.file(name);
        EXPECT_TRUE(ui.AnswerFileDialog("fa", "Save As", mid) && ui.WaitWindow("cannot hold audio") &&
                    ui.Key("Return") && ui.WaitNoWindow("cannot hold audio") && ui.WaitIdle())
            << ui.Error();
        return talvotest::ToolLines("midicsv '" + mid + "' | awk -F', *' '$3==\"Tempo\" {print $2, $4}'");
    };
    // A resolution by its place in the list: 3 quarter, 5 eighth.
    const auto extract = [&](int resolution) {
        return ui.OpenMenu("pax") && ui.WaitWindow("Extract Timing") && ui.Key("alt+a") &&
               ui.Key(ResolutionKeys(resolution)) &&
               ui.Key("Return") && ui.WaitNoWindow("Extract Timing") && ui.WaitIdle();
    };
    ASSERT_TRUE(extract(3)) << ui.Error();
    EXPECT_EQ(tempos("quarter.mid"), std::vector<std::string>({"0 500000"}));
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(tempos("undone.mid"), std::vector<std::string>({"0 600000"}));
    ASSERT_TRUE(extract(5)) << ui.Error();
    EXPECT_EQ(tempos("eighth.mid"), std::vector<std::string>({"0 1000000"}));
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace

namespace {

// Process > Audio > Remove Silence over tone / noise at -60 dB / tone, with no hold, a 50 ms release
// and the clips not split (the check box turned off): the noise
// becomes digital silence while the tones keep every sample (sox); one undo step gives the old
// save back.
TEST(ExportAudioProgram, RemoveSilenceSilencesTheQuietStretchInPlace) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_TOOL(access("/usr/bin/csvmidi", X_OK) == 0, "midicsv is not installed");
    talvotest::TempDir home;
    const std::string a = home.file("a.wav"), n = home.file("n.wav"), clip = home.file("gated.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -b 16 -c 2 '" + a + "' synth 1 sine 440 gain -6"));
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -b 16 -c 2 '" + n + "' synth 1 whitenoise gain -60"));
    ASSERT_TRUE(talvotest::CheckPasses("sox '" + a + "' '" + n + "' '" + a + "' '" + clip + "'"));
    const std::string project = home.file("silence.tvp"), song = talvotest::WriteEmptySong(home);
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(talvotest::SaveAsAndImport(ui, project, clip)) << ui.Error();
    const auto select = [&](const std::string& from, const std::string& thru) {
        return ui.OpenMenu("et") && ui.WaitWindow("Select by Time") && ui.Key("Home shift+End") && ui.Type(from) &&
               ui.Key("Tab Home shift+End") && ui.Type(thru) && ui.Key("Return") && ui.WaitNoWindow("Select by Time");
    };
    const auto save = [&] { return talvotest::SaveAndRead(ui, project); };
    const auto waves = [&] { return WavesUnder(home.path()); };
    const auto peak = [&](const std::string& command) {
        return std::atof(ExportTool(command + " 2>&1 | sed -n 's/^Maximum amplitude: *//p'").c_str());
    };
    const auto gate = [&] {
        return ui.OpenMenu("pas") && ui.WaitWindow("Remove Silence") && ui.Key("alt+h") && ui.Key("Home shift+End") &&
               ui.Type("0") && ui.Key("alt+r") && ui.Key("Home shift+End") && ui.Type("50") && ui.Key("alt+p") && ui.Key("Return") && ui.WaitNoWindow("Remove Silence") && ui.WaitIdle();
    };

    std::set<std::string> before = waves();
    // The whole clip: three seconds, a measure and two beats.
    ASSERT_TRUE(select("1:01:000", "2:03:000")) << ui.Error();
    const std::string selected = save();
    ASSERT_TRUE(gate()) << ui.Error();
    std::string gated;
    for (const std::string& w : waves())
        if (!before.count(w)) gated = w;
    ASSERT_FALSE(gated.empty()) << ui.WindowList();
    EXPECT_EQ(ExportTool("soxi -s '" + gated + "'"), "132300");
    EXPECT_EQ(peak("sox '" + gated + "' -n trim 1.1 0.8 stat"), 0.0) << "the noise is silenced";
    // (The gate starts closed: the tone's first samples, still below the level, open it.)
    EXPECT_EQ(peak("sox -m -v 1 '" + clip + "' -v -1 '" + gated + "' -n trim 0.02 0.93 stat"), 0.0) << "the first tone";
    EXPECT_EQ(peak("sox -m -v 1 '" + clip + "' -v -1 '" + gated + "' -n trim 2.05 0.95 stat"), 0.0) << "the last tone";
    EXPECT_FALSE(save() == selected);
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_TRUE(save() == selected) << "undo of Remove Silence";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace

namespace {

// The clips view's dump (Ctrl+Shift+D over it, after a click on its empty foot) in the program's
// temporary folder, one line per row: "Track n: name, start, end; ..." in ticks.
std::vector<std::string> ClipsDump(UiSession& ui, const talvotest::TempDir& temp) {
    const UiWindow pane = ui.WaitWindow("Clips");
    const std::string dump = temp.file("ClipsViewDump.txt");
    std::remove(dump.c_str());
    if (!pane || !ui.Click(pane.x + pane.width / 2, pane.y + pane.height - 20) || !ui.Key("ctrl+shift+d")) return {};
    const bool written = ui.WaitFor("the dump", [&] {
        std::error_code missing;
        return std::filesystem::file_size(dump, missing) > 0 && !missing;
    });
    return written ? talvotest::ToolLines("iconv -f UTF-16LE -t UTF-8 '" + dump + "'") : std::vector<std::string>{};
}

// The clips' "start, end" of the dump's rows whose first clip's name starts with the prefix.
std::vector<std::pair<long, long>> DumpedSpans(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::pair<long, long>> out;
    for (const std::string& line : lines) {
        if (line.find(": " + prefix) == std::string::npos) continue;
        for (size_t at = line.find(": "); at != std::string::npos; at = line.find("; ", at)) {
            at += 2;
            long start = 0, end = 0;
            const size_t comma = line.find(", ", at);
            if (comma == std::string::npos || std::sscanf(line.c_str() + comma + 2, "%ld, %ld", &start, &end) != 2) break;
            out.emplace_back(start, end);
        }
    }
    return out;
}

// Process > Audio > Remove Silence with its "Split clips at the silences" left on, over sox's tone /
// a second of digital silence / tone at 120 BPM: the clip becomes two clips, one over each tone
// (the clips view's dump: about 1920 ticks each, the second from tick 3840); the export of the
// project is the source clip over both tones and silent between (sox). One undo step gives the
// old save; redone, the gated save again.
TEST(ExportAudioProgram, RemoveSilenceSplitsTheClipAtItsSilenceIntoTwoClips) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("iconv");
    TALVO_REQUIRE_TOOL(access("/usr/bin/csvmidi", X_OK) == 0, "midicsv is not installed");
    talvotest::TempDir home, temp;
    const std::string a = home.file("a.wav"), clip = home.file("gapped.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -b 16 -c 2 '" + a + "' synth 1 sine 440 gain -6"));
    ASSERT_TRUE(talvotest::CheckPasses("sox '" + a + "' -p pad 0 1 | sox - '" + a + "' '" + clip + "'"));
    const std::string project = home.file("split.tvp"), song = talvotest::WriteEmptySong(home);
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("TMPDIR", temp.path());
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(talvotest::SaveAsAndImport(ui, project, clip)) << ui.Error();
    ASSERT_TRUE(talvotest::SelectByTime(ui, "1:01:000", "2:03:000")) << ui.Error();
    const auto save = [&] { return talvotest::SaveAndRead(ui, project); };
    const std::string selected = save();
    ASSERT_FALSE(selected.empty());
    ASSERT_TRUE(ui.OpenMenu("pas") && ui.WaitWindow("Remove Silence") && ui.Key("alt+h") && ui.Key("Home shift+End") &&
                ui.Type("0") && ui.Key("alt+r") && ui.Key("Home shift+End") && ui.Type("50") && ui.Key("Return") &&
                ui.WaitNoWindow("Remove Silence") && ui.WaitIdle())
        << ui.Error();
    const std::string gated = save();
    EXPECT_FALSE(gated == selected);
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_TRUE(save() == selected) << "undo of Remove Silence";
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    EXPECT_TRUE(save() == gated) << "redo of Remove Silence";

    // Exported as a wave file of 24 bits (16 would be dithered).
    const std::string mix = home.file("mix.wav");
    ASSERT_TRUE(ExportFromDialog(ui, mix, "Home", "", "Home Down")) << ui.Error();
    EXPECT_EQ(ExportTool("soxi -s '" + mix + "'"), "132300");
    const auto peak = [&](const std::string& command) {
        return std::atof(ExportTool(command + " 2>&1 | sed -n 's/^Maximum amplitude: *//p'").c_str());
    };
    EXPECT_EQ(peak("sox '" + mix + "' -n trim 1.1 0.8 stat"), 0.0) << "the silence";
    EXPECT_LE(peak("sox -m -v 1 '" + clip + "' -v -1 '" + mix + "' -n trim 0.02 0.93 stat"), 1.0 / 32768) << "the first tone";
    EXPECT_LE(peak("sox -m -v 1 '" + clip + "' -v -1 '" + mix + "' -n trim 2.05 0.95 stat"), 1.0 / 32768) << "the last tone";

    const std::vector<std::string> dump = ClipsDump(ui, temp);
    const std::vector<std::pair<long, long>> spans = DumpedSpans(dump, "gapped");
    ASSERT_EQ(spans.size(), 2u) << ::testing::PrintToString(dump);
    // A second is 1920 ticks; the gate opens a little into each tone and closes its release
    // (50 ms, 96 ticks) after the first.
    EXPECT_NEAR(double(spans[0].first), 0, 20);
    EXPECT_GT(spans[0].second, 1920);
    EXPECT_LT(spans[0].second, 1920 + 192);
    EXPECT_NEAR(double(spans[1].first), 3840, 44);
    EXPECT_EQ(spans[1].second, 5760);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Tracks > Bounce to Track(s) over 1:02:000 .. 2:01:000 (0.5 .. 2 s at 120 BPM) of the tone's
// track, soloed from the Tracks menu: a new track whose one clip starts at tick 960, the range's
// first sample, and holds the tone's 1.5 s (soxi, sox's RMS); one undo step gives the save from
// before the bounce byte for byte, the solo in it; redone, the save from after it; redone once
// more after a second undo, the clip is back at its place (the clips view's dump).
TEST(ExportAudioProgram, BounceToTrackOfASoloedRangePutsItsClipAtTheRangesStart) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("iconv");
    TALVO_REQUIRE_TOOL(access("/usr/bin/csvmidi", X_OK) == 0, "midicsv is not installed");
    talvotest::TempDir home, temp;
    const std::string tone = home.file("tone.wav"), project = home.file("range.tvp");
    ASSERT_TRUE(talvotest::WriteTone(tone));
    const std::string song = talvotest::WriteEmptySong(home);
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("TMPDIR", temp.path());
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(talvotest::SaveAsAndImport(ui, project, tone)) << ui.Error();
    const auto save = [&] { return talvotest::SaveAndRead(ui, project); };
    const std::string unsoloed = save();
    ASSERT_TRUE(ui.OpenMenu("ko") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(talvotest::SelectByTime(ui, "1:02:000", "2:01:000")) << ui.Error();
    const std::string before = save();
    ASSERT_FALSE(before == unsoloed) << "the solo is saved";

    const auto stripCount = [&] { return BounceStrips(ui); };
    ASSERT_TRUE(BounceToTrackStereo(ui)) << ui.Error() << ui.WindowList();
    const std::string bounceFile = BouncedWave(home.path());
    ASSERT_FALSE(bounceFile.empty()) << ui.WindowList();
    EXPECT_EQ(ExportTool("soxi -s '" + bounceFile + "'"), "66150");
    EXPECT_NEAR(ExportStatDb(bounceFile, "RMS"), ExportStatDb(tone, "RMS"), 0.1);
    const std::string bounced = save();
    // Undone, the project as before; redone, as after the bounce, the new track's strip controls
    // in the automation groups they first joined; undone again, as before once more.
    for (const char* pass : {"undone", "redone", "undone again"}) {
        SCOPED_TRACE(pass);
        const bool redo = pass == std::string("redone");
        ASSERT_TRUE(redo ? ui.OpenMenu("er") : ui.Key("ctrl+z")) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the new track's strip", [&] { return (stripCount() > 0) == redo; }))
            << ui.WindowList();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        EXPECT_TRUE(save() == (redo ? bounced : before)) << "the project changed";
    }
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the new track's strip again", [&] { return stripCount() > 0; })) << ui.WindowList();

    const std::vector<std::string> dump = ClipsDump(ui, temp);
    EXPECT_EQ(DumpedSpans(dump, "Bounce"), (std::vector<std::pair<long, long>>{{960, 3840}}))
        << ::testing::PrintToString(dump);
    EXPECT_EQ(DumpedSpans(dump, "tone"), (std::vector<std::pair<long, long>>{{0, 5760}})) << ::testing::PrintToString(dump);
    EXPECT_FALSE(save().empty());
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace

namespace {

// Process > Audio > Pitch Detect over sox's 440 Hz tone with the dialog's defaults: the project
// saved as MIDI holds one note, key 69 (midicsv), over most of the tone's three seconds at
// 120 BPM, on a new track that Undo takes away and Redo brings back.
TEST(ExportAudioProgram, PitchDetectWritesTheToneAsNote69) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_TOOL(access("/usr/bin/csvmidi", X_OK) == 0, "midicsv is not installed");
    talvotest::TempDir home;
    const std::string tone = home.file("tone.wav"), project = home.file("pitch.tvp");
    ASSERT_TRUE(talvotest::WriteTone(tone));
    const std::string song = talvotest::WriteEmptySong(home);
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(talvotest::SaveAsAndImport(ui, project, tone)) << ui.Error();
    ASSERT_TRUE(talvotest::SelectByTime(ui, "1:01:000", "2:03:000")) << ui.Error();
    const auto save = [&] { return talvotest::SaveAndRead(ui, project); };
    const std::string before = save();
    ASSERT_TRUE(ui.OpenMenu("pap") && ui.WaitWindow("Pitch Detect") && ui.Key("Return") &&
                ui.WaitNoWindow("Pitch Detect") && ui.WaitIdle())
        << ui.Error();
    EXPECT_FALSE(save() == before);
    // The new track goes with Undo and comes back with Redo. (Undo of a new track leaves its
    // parameter groups in the saved project, so those saves are not compared here.)
    const auto newTrack = [&] { return ui.FindWindows("Track 2").size(); };
    ASSERT_GT(newTrack(), 0u) << ui.WindowList();
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the new track to go", [&] { return newTrack() == 0; })) << ui.WindowList();
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the new track again", [&] { return newTrack() > 0; })) << ui.WindowList();
    const std::string mid = home.file("pitch.mid");
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", mid) && ui.WaitWindow("cannot hold audio") && ui.Key("Return") &&
                ui.WaitNoWindow("cannot hold audio") && ui.WaitIdle())
        << ui.Error();
    // Each note as "on-tick key off-tick".
    const std::vector<std::string> notes = talvotest::ToolLines(
        "midicsv '" + mid + "' | awk -F', *' '$3==\"Note_on_c\" && $6>0 {on[$5]=$2} "
        "($3==\"Note_off_c\" || ($3==\"Note_on_c\" && $6==0)) && ($5 in on) {print on[$5], $5, $2; delete on[$5]}'");
    ASSERT_EQ(notes.size(), 1u) << ::testing::PrintToString(talvotest::ToolLines("midicsv '" + mid + "' | head -40"));
    int on = -1, key = -1, off = -1;
    ASSERT_EQ(std::sscanf(notes[0].c_str(), "%d %d %d", &on, &key, &off), 3) << notes[0];
    EXPECT_EQ(key, 69);
    // Three seconds at 120 BPM are 5760 ticks; the analysis needs a few periods to settle.
    EXPECT_LT(on, 96);
    EXPECT_GT(off, 5760 - 96);
    EXPECT_LE(off, 5760 + 96);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace

namespace {

// Process > Audio > Change Bit Depth on a project whose clip is sox's 16-bit tone: the dialog
// offers 24 bits, the warning is confirmed, and after Ctrl+S the clip's new file is 24 bits
// (soxi) with the tone's frames and samples (sox: the difference is silent); Edit > Undo has
// nothing left to undo. A cancelled warning changes nothing.
TEST(ExportAudioProgram, ChangeBitDepthRewritesTheClipsAt24Bits) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("soxi");
    TALVO_REQUIRE_TOOL(access("/usr/bin/csvmidi", X_OK) == 0, "midicsv is not installed");
    talvotest::TempDir home;
    const std::string tone = home.file("tone.wav"), project = home.file("depth.tvp");
    ASSERT_TRUE(talvotest::WriteTone(tone));
    const std::string song = talvotest::WriteEmptySong(home);
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(talvotest::SaveAsAndImport(ui, project, tone)) << ui.Error();
    const auto save = [&] { return talvotest::SaveAndRead(ui, project); };
    const auto waves = [&] { return WavesUnder(home.path()); };
    const std::string before = save();
    const std::set<std::string> old = waves();
    // Cancelled at the warning: nothing changes.
    ASSERT_TRUE(ui.OpenMenu("pab") && ui.WaitWindow("Change Bit Depth") && ui.Key("Return") &&
                ui.WaitNoWindow("Change Bit Depth") && ui.WaitWindow("cannot be undone") && ui.Key("Escape") &&
                ui.WaitNoWindow("cannot be undone") && ui.WaitIdle())
        << ui.Error();
    EXPECT_TRUE(save() == before);
    EXPECT_EQ(waves(), old);
    ASSERT_TRUE(ui.OpenMenu("pab") && ui.WaitWindow("Change Bit Depth") && ui.Key("Return") &&
                ui.WaitNoWindow("Change Bit Depth") && ui.WaitWindow("cannot be undone") && ui.Key("Return") &&
                ui.WaitNoWindow("cannot be undone") && ui.WaitIdle())
        << ui.Error();
    EXPECT_FALSE(save() == before);
    const std::vector<std::string> made = NewOnes(old, waves());
    ASSERT_EQ(made.size(), 1u) << ui.WindowList();
    EXPECT_EQ(ExportTool("soxi -b '" + made[0] + "'"), "24");
    EXPECT_EQ(ExportTool("soxi -s '" + made[0] + "'"), "132300");
    const double residue = talvotest::WaveResidue(tone, made[0]);
    EXPECT_EQ(residue, 0.0) << residue;
    // The history was emptied: Undo changes nothing.
    ASSERT_TRUE(ui.OpenMenu("eu") && ui.WaitIdle()) << ui.Error();
    const std::string converted = save();
    ASSERT_TRUE(ui.OpenMenu("eu") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(save() == converted);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Process > Audio > Change Audio Format: the same dialog, opened at 24 bits for a 16-bit project,
// shows its dither box greyed (the box and its label lose their dark ink) until 16 is chosen,
// and greys it again at 24; OK and the warning give 24-bit files (soxi) and no history to undo.
TEST(ExportAudioProgram, ChangeAudioFormatGreysTheDitherBoxAbove16BitsAndConvertsTheProject) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("soxi");
    TALVO_REQUIRE_TOOL(access("/usr/bin/csvmidi", X_OK) == 0, "midicsv is not installed");
    talvotest::TempDir home;
    const std::string tone = home.file("tone.wav"), project = home.file("format.tvp");
    ASSERT_TRUE(talvotest::WriteTone(tone));
    const std::string song = talvotest::WriteEmptySong(home);
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(talvotest::SaveAsAndImport(ui, project, tone)) << ui.Error();
    const auto save = [&] { return talvotest::SaveAndRead(ui, project); };
    const auto waves = [&] { return WavesUnder(home.path()); };
    const std::string before = save();
    const std::set<std::string> old = waves();
    ASSERT_TRUE(ui.OpenMenu("paa")) << ui.Error();
    const UiWindow dialog = ui.WaitWindow("Change Bit Depth");
    ASSERT_TRUE(dialog && ui.WaitIdle()) << ui.Error();
    const auto ink = [&] {
        const talvotest::UiScreenshot shot = ui.Screenshot(dialog.x, dialog.y, dialog.width, dialog.height);
        // Dark ink: the enabled text and box; greyed ones are mid grey on a white emboss.
        long dark = 0;
        for (uint32_t p : shot.pixels) dark += (p & 0xFF) < 0x50 && (p >> 8 & 0xFF) < 0x50 && (p >> 16 & 0xFF) < 0x50;
        return dark;
    };
    const long at24 = ink();
    ASSERT_TRUE(ui.Key("Up") && ui.WaitIdle()) << ui.Error();
    const long at16 = ink();
    ASSERT_TRUE(ui.Key("Down") && ui.WaitIdle()) << ui.Error();
    const long again24 = ink();
    // The label alone, "Dither when the bit depth drops", is well over a hundred dark pixels.
    EXPECT_GT(at16 - at24, 100) << at16 << " " << at24;
    EXPECT_LT(std::labs(again24 - at24), 40) << again24 << " " << at24;
    ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("Change Bit Depth") && ui.WaitWindow("cannot be undone") &&
                ui.Key("Return") && ui.WaitNoWindow("cannot be undone") && ui.WaitIdle())
        << ui.Error();
    EXPECT_FALSE(save() == before);
    const std::vector<std::string> made = NewOnes(old, waves());
    ASSERT_EQ(made.size(), 1u) << ui.WindowList();
    EXPECT_EQ(ExportTool("soxi -b '" + made[0] + "'"), "24");
    EXPECT_EQ(ExportTool("soxi -s '" + made[0] + "'"), "132300");
    ASSERT_TRUE(ui.OpenMenu("eu") && ui.WaitIdle()) << ui.Error();
    const std::string converted = save();
    ASSERT_TRUE(ui.OpenMenu("eu") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(save() == converted);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Process > Audio > Bounce to Clip(s) over 1:01:000 .. 2:02:000 (0 .. 2.5 s at 120 BPM) of a
// project whose clip is sox's 3 s tone: a new wave file of 2.5 s that is the tone's stretch there
// (sox); Undo gives the save from before the bounce and Redo the same save as the bounce.
TEST(ExportAudioProgram, BounceToClipsRendersTheSelectedStretchIntoANewClip) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("soxi");
    TALVO_REQUIRE_TOOL(access("/usr/bin/csvmidi", X_OK) == 0, "midicsv is not installed");
    talvotest::TempDir home;
    const std::string tone = home.file("tone.wav"), project = home.file("bounce.tvp");
    ASSERT_TRUE(talvotest::WriteTone(tone));
    const std::string song = talvotest::WriteEmptySong(home);
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(talvotest::SaveAsAndImport(ui, project, tone)) << ui.Error();
    ASSERT_TRUE(talvotest::SelectByTime(ui, "1:01:000", "2:02:000")) << ui.Error();
    const auto save = [&] { return talvotest::SaveAndRead(ui, project); };
    const auto waves = [&] { return WavesUnder(home.path()); };
    const std::string before = save();
    const std::set<std::string> old = waves();
    ASSERT_TRUE(ui.OpenMenu("pal") && ui.WaitIdle()) << ui.Error();
    const std::string bounced = save();
    EXPECT_FALSE(bounced == before);
    const std::vector<std::string> made = NewOnes(old, waves());
    ASSERT_EQ(made.size(), 1u) << ui.WindowList();
    EXPECT_EQ(ExportTool("soxi -s '" + made[0] + "'"), "110250");
    const std::string ref = home.file("ref.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox '" + tone + "' '" + ref + "' trim 0 2.5"));
    const double residue = talvotest::WaveResidue(ref, made[0]);
    // The program dithers its 16-bit files: a few steps of noise, far below the 0.03 that one
    // sample of offset gives at 440 Hz.
    EXPECT_LE(residue, 0.001) << residue;
    // Undone, the project saves as before the bounce, which was the engine's first run for it.
    ASSERT_TRUE(ui.OpenMenu("eu") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(save() == before) << "the undone bounce changed the project";
    ASSERT_TRUE(ui.OpenMenu("er") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(save() == bounced);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace

namespace {

// The project's audio folder refusing what the audio commands write (a preloaded stand-in makes
// it refuse once the test says so): Reverse, Normalize, Bounce to Clip(s), Bounce to Track(s),
// Export Audio into that folder and Change Bit Depth each say why in a message box holding the
// case's reason, leave no file behind and change nothing in the project, whose save stays byte for
// byte as before. The bit depth's message comes after the warning that emptied the history.
// refusal: the stand-in's variable naming the folder.
void RunAudioCommandsOnARefusingFolder(const std::string& refusal, const std::vector<std::string>& reasons) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_TOOL(access("/usr/bin/csvmidi", X_OK) == 0, "midicsv is not installed");
    talvotest::TempDir home;
    const std::string tone = home.file("tone.wav"), project = home.file("refused.tvp");
    ASSERT_TRUE(talvotest::WriteTone(tone));
    const std::string song = talvotest::WriteEmptySong(home);
    ASSERT_FALSE(song.empty());
    const std::string audio = home.file("Projects/Audio Data");
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("LD_PRELOAD", TALVO_FAIL_WRITE_PRELOAD);
    ui.SetEnvironment(refusal, audio);
    ui.SetEnvironment("TALVO_FAIL_WRITES_WHILE", home.file("refusing"));
    ui.SetEnvironment("ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=1:abort_on_error=1");
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(talvotest::SaveAsAndImport(ui, project, tone)) << ui.Error();
    ASSERT_TRUE(talvotest::SelectByTime(ui, "1:01:000", "2:03:000")) << ui.Error();
    const auto save = [&] { return talvotest::SaveAndRead(ui, project); };
    const auto files = [&] {
        std::map<std::string, uintmax_t> found;
        // Folders too, as size 0: none may be made either.
        for (const auto& e : std::filesystem::recursive_directory_iterator(audio))
            found[e.path().string()] = e.is_regular_file() ? e.file_size() : 0;
        return found;
    };
    const std::string before = save();
    ASSERT_FALSE(before.empty());
    const auto kept = files();
    ASSERT_EQ(kept.size(), 1u) << "the imported tone's copy";
    std::ofstream(home.file("refusing")) << "the audio folder refuses from now on";

    struct Case {
        const char* name;
        std::function<bool()> run;
    };
    const Case cases[] = {
        {"reverse", [&] { return ui.OpenMenu("par"); }},
        {"normalize",
         [&] {
             return ui.OpenMenu("pan") && ui.WaitWindow("Normalize") && ui.Key("alt+p") && ui.Key("Home shift+End") &&
                    ui.Type("-1") && ui.Key("Return") && ui.WaitNoWindow("Normalize");
         }},
        {"bounce to clips", [&] { return ui.OpenMenu("pal"); }},
        {"bounce to track",
         [&] {
             return ui.OpenMenu("kx") && ui.WaitWindow("Bounce to Track(s)") && ui.Key("Return") &&
                    ui.WaitNoWindow("Bounce to Track(s)");
         }},
        {"export into the audio folder",
         [&] {
             return ui.OpenMenu("fe") && ui.WaitWindow("Export Audio") && ui.Key("alt+n") && ui.Key("Home shift+End") &&
                    ui.Type(audio + "/mix.wav") && ui.Key("alt+t") && ui.Key("Home") && ui.Key("Return") &&
                    ui.WaitNoWindow("Export Audio");
         }},
        {"change bit depth",
         [&] {
             return ui.OpenMenu("pab") && ui.WaitWindow("Change Bit Depth") && ui.Key("Return") &&
                    ui.WaitNoWindow("Change Bit Depth") && ui.WaitWindow("cannot be undone") && ui.WaitIdle() &&
                    ui.Key("Return") && ui.WaitNoWindow("cannot be undone");
         }},
    };
    ASSERT_EQ(reasons.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        ASSERT_TRUE(c.run()) << c.name << ": " << ui.Error();
        ASSERT_TRUE(ui.WaitWindow(reasons[i])) << c.name << ": " << ui.WindowList();
        // A file is named as the user will know it, not by the name it has while it is written,
        // nor with the project folder's separators.
        for (const UiWindow& w : ui.FindWindows(reasons[i])) EXPECT_EQ(w.name.find('\\'), std::string::npos) << w.name;
        EXPECT_TRUE(ui.FindWindows(".part~").empty()) << c.name << ": " << ui.WindowList();
        // The box takes the keys once its loop runs.
        ASSERT_TRUE(ui.WaitIdle() && ui.Key("Return") && ui.WaitNoWindow(reasons[i])) << c.name << ": " << ui.Error();
        EXPECT_EQ(files(), kept) << c.name;
        EXPECT_TRUE(save() == before) << c.name;
    }
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The stand-in the two tests below preload refuses what a program writes through the C
// library's streams as well: sox (which writes its files through fopen and fwrite) is told the
// disk is full under the one folder and the other cannot be written to, and leaves no audio
// there; it writes elsewhere, and there once the flag file is gone.
TEST(FailWriteStandIn, RefusesTheCLibrarysStreamsToo) {
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    const std::string full = home.file("full"), readOnly = home.file("read-only"), flag = home.file("refusing");
    std::filesystem::create_directories(full);
    std::filesystem::create_directories(readOnly);
    std::ofstream(flag) << "refuse";
    // What sox says (it may end with status 0 after a failed write).
    const auto sox = [&](const std::string& variable, const std::string& folder, const std::string& file) {
        return talvotest::RunTool(variable + "='" + folder + "' TALVO_FAIL_WRITES_WHILE='" + flag + "' LD_PRELOAD='" +
                                  TALVO_FAIL_WRITE_PRELOAD +
                                  "' ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0 sox -n -r 44100 -b 16 -c 2 '" +
                                  file + "' synth 2 sine 440 2>&1")
            .out;
    };
    const auto frames = [](const std::string& file) { return ExportTool("soxi -s '" + file + "'"); };
    EXPECT_NE(sox("TALVO_FAIL_WRITES_UNDER", full, full + "/a.wav").find("No space left on device"), std::string::npos);
    EXPECT_NE(frames(full + "/a.wav"), "88200");
    EXPECT_NE(sox("TALVO_FAIL_CREATES_UNDER", readOnly, readOnly + "/a.wav").find("Permission denied"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(readOnly + "/a.wav"));
    EXPECT_EQ(sox("TALVO_FAIL_WRITES_UNDER", full, home.file("b.wav")), "");
    EXPECT_EQ(frames(home.file("b.wav")), "88200");
    std::filesystem::remove(flag);
    EXPECT_EQ(sox("TALVO_FAIL_WRITES_UNDER", full, full + "/c.wav"), "");
    EXPECT_EQ(frames(full + "/c.wav"), "88200");
}

// A full disk: write() and pwrite() fail with ENOSPC under the folder.
TEST(ExportAudioProgram, AFullDiskStopsEachAudioCommandWithItsReasonAndKeepsTheProject) {
    RunAudioCommandsOnARefusingFolder("TALVO_FAIL_WRITES_UNDER", std::vector<std::string>(6, "the disk is full"));
}

// A read-only folder: no file or folder can be made or written in it (EACCES).
TEST(ExportAudioProgram, AReadOnlyAudioFolderStopsEachAudioCommandWithItsReasonAndKeepsTheProject) {
    RunAudioCommandsOnARefusingFolder("TALVO_FAIL_CREATES_UNDER", std::vector<std::string>(6, "cannot be created"));
}

}  // namespace

// Tracks > Bounce to Track(s) beside an imported tone: the new track's strip stands in the track
// pane right below the tone's strip, at its full height and inside the pane, at once, with no
// scroll to bring it in; its name is drawn in it (pixels of the strip differ from one another).
TEST(ExportAudioProgram, BounceToTrackShowsItsNewStripWithoutAScroll) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home, temp;
    const std::string tone = home.file("tone.wav"), project = home.file("shown.tvp");
    ASSERT_TRUE(talvotest::WriteTone(tone));
    const std::string song = talvotest::WriteEmptySong(home);
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("TMPDIR", temp.path());
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(talvotest::SaveAsAndImport(ui, project, tone)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the tone's strip", [&] { return !ui.FindWindows("tone").empty(); })) << ui.WindowList();
    const UiWindow toneStrip = ui.FindWindows("tone").front();
    ASSERT_TRUE(BounceToTrackStereo(ui)) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    const UiWindow strip = ui.FindWindows("Bounce").front();
    EXPECT_EQ(strip.x, toneStrip.x);
    EXPECT_EQ(strip.y, toneStrip.y + toneStrip.height);
    EXPECT_EQ(strip.width, toneStrip.width);
    EXPECT_EQ(strip.height, toneStrip.height);
    bool inPane = false;
    for (const UiWindow& pane : ui.FindWindows("Tracks"))
        inPane = inPane || (strip.x >= pane.x && strip.y >= pane.y && strip.x + strip.width <= pane.x + pane.width &&
                            strip.y + strip.height <= pane.y + pane.height);
    EXPECT_TRUE(inPane) << ui.WindowList();
    const talvotest::UiScreenshot pixels = ui.Screenshot(strip.x, strip.y, strip.width, strip.height);
    ASSERT_TRUE(pixels.ok());
    std::set<uint32_t> colours;
    for (int y = strip.y; y < strip.y + strip.height; y += 2)
        for (int x = strip.x; x < strip.x + strip.width; x += 2) colours.insert(pixels.At(x, y));
    EXPECT_GT(colours.size(), 2u) << "the new strip is not drawn";
    ASSERT_FALSE(talvotest::SaveAndRead(ui, project).empty()) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The same with the track pane dragged down to the tone's row alone: the bounce's track comes in
// below what the pane shows, and the pane scrolls it into sight (its strip wholly inside the pane)
// with no scroll by the user.
TEST(ExportAudioProgram, BounceToTrackScrollsItsNewStripIntoAShortPane) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home, temp;
    const std::string tone = home.file("tone.wav"), project = home.file("short.tvp");
    ASSERT_TRUE(talvotest::WriteTone(tone));
    const std::string song = talvotest::WriteEmptySong(home);
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("TMPDIR", temp.path());
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(talvotest::SaveAsAndImport(ui, project, tone)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the tone's strip", [&] { return !ui.FindWindows("tone").empty(); })) << ui.WindowList();
    const UiWindow toneStrip = ui.FindWindows("tone").front();
    const auto paneOf = [&](const UiWindow& strip) {
        for (const UiWindow& pane : ui.FindWindows("Tracks"))
            if (strip.x >= pane.x && strip.x + strip.width <= pane.x + pane.width && strip.y >= pane.y - 400 &&
                strip.y <= pane.y + pane.height + 400)
                return pane;
        return UiWindow{};
    };
    const UiWindow pane = paneOf(toneStrip);
    ASSERT_TRUE(pane) << ui.WindowList();
    // The splitter below the pane, up to just under the tone's row.
    const int splitX = pane.x + pane.width / 2, target = toneStrip.y + toneStrip.height + 4;
    ASSERT_TRUE(ui.Drag(splitX, pane.y + pane.height + 2, splitX, target)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the short pane", [&] {
        const UiWindow now = paneOf(toneStrip);
        return now && now.y + now.height < toneStrip.y + 2 * toneStrip.height;
    })) << ui.WindowList();
    ASSERT_TRUE(BounceToTrackStereo(ui)) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    const UiWindow strip = ui.FindWindows("Bounce").front();
    const UiWindow shortPane = paneOf(strip);
    ASSERT_TRUE(shortPane) << ui.WindowList();
    EXPECT_GE(strip.y, shortPane.y) << ui.WindowList();
    EXPECT_LE(strip.y + strip.height, shortPane.y + shortPane.height) << ui.WindowList();
    ASSERT_FALSE(talvotest::SaveAndRead(ui, project).empty()) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}
