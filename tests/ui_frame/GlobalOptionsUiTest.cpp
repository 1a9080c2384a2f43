// Global Options as a user drives it: the sheet from the Options menu, Cancel leaving the
// settings store byte for byte, OK storing what changed (and the values every OK writes), and a
// folder the program cannot make keeping the user on the audio data page.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ProjectSaves.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/ui_frame/OptionSheets.h"
#include "tests/ui_frame/SettingsStore.h"
#include "tests/ui_frame/OneNoteSong.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;

void WriteSong(const std::string& path) {
    talvotest::WriteOneNoteSong(path);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

using talvotest::StoreBinary;
using talvotest::StoreDword;
using talvotest::ValueAfter;


class GlobalOptionsUi : public ::testing::Test {
protected:
    void SetUp() override {
        TALVO_REQUIRE_UI_SESSION();
        TALVO_REQUIRE_COMMAND("crudini");
        TALVO_REQUIRE_COMMAND("cmp");
    }
};

TEST_F(GlobalOptionsUi, CancelWritesNothingAndOkStoresTheChangedValues) {
    talvotest::TempDir home;
    const std::string song = home.file("options-song.mid");
    WriteSong(song);
    const std::string store = home.path() + "/HKEY_CURRENT_USER.registry";
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("options-song")) << ui.Error();

    // Cancel: the store stays byte for byte.
    const std::string before = home.file("before.registry");
    std::ofstream(before, std::ios::binary) << ReadFile(store);
    ASSERT_TRUE(ui.OpenMenu("og")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Global Options")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.WaitWindow("Scan &VST plug-ins at start-up")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Global Options")) << ui.Error();
    EXPECT_TRUE(talvotest::RunTool("cmp '" + before + "' '" + store + "'").Ok());
    const std::string untouched = ReadFile(store);
    EXPECT_EQ(StoreDword(untouched, "AutoSaveChanges"), -1);
    EXPECT_EQ(StoreDword(untouched, "RxEventMask"), -1);

    // OK after auto-save changes set to 5: both auto-save values, the values every OK writes, and
    // none of the unchanged ones.
    ASSERT_TRUE(ui.OpenMenu("og")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Global Options")) << ui.Error();
    ASSERT_TRUE(ui.Key("alt+c")) << ui.Error();
    ASSERT_TRUE(ui.Key("End shift+Home")) << ui.Error();
    ASSERT_TRUE(ui.Type("5")) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Global Options")) << ui.Error() << ui.WindowList();
    const std::string after = ReadFile(store);
    EXPECT_EQ(StoreDword(after, "AutoSaveChanges"), 5);
    EXPECT_EQ(StoreDword(after, "AutoSaveMinutes"), 0);
    EXPECT_EQ(StoreDword(after, "RxEventMask"), 91);
    EXPECT_EQ(StoreDword(after, "SmpteSwitchMode"), 0);
    EXPECT_EQ(StoreDword(after, "SmpteOnPlaySwitchMode"), 0);
    EXPECT_EQ(StoreDword(after, "AddOfsToBwfTimestamps"), 0);
    for (const char* unchanged : {"SingleDocMode", "UseBwfTimestamps", "ExportBwf", "AuditionDuration", "ToolTips", "StickyNow"})
        EXPECT_EQ(StoreDword(after, unchanged), -1) << unchanged;
    // The sequencer settings the MIDI page always hands back: the engine's own default pump period.
    EXPECT_EQ(talvotest::TrimEnd(talvotest::ToolOutput("crudini --get '" + home.path() + "/REDOZO.INI' Options PumpDataMsec")),
              "500");

    // The sheet opens again on the page it closed on, showing the stored number.
    ASSERT_TRUE(ui.OpenMenu("og")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Scan &VST plug-ins at start-up")) << ui.Error();
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Global Options")) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The project's options and the meter options from the same menu: the meter values stored
// under the root key on OK, the project sheet on its clock page.
TEST_F(GlobalOptionsUi, TheMeterAndProjectOptionsOpenFromTheOptionsMenu) {
    talvotest::TempDir home;
    const std::string song = home.file("options-song.mid");
    WriteSong(song);
    const std::string store = home.path() + "/HKEY_CURRENT_USER.registry";
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("options-song")) << ui.Error();

    ASSERT_TRUE(ui.OpenMenu("om")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Audio Meter Options")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+h End shift+Home")) << ui.Error();
    ASSERT_TRUE(ui.Type("500")) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Audio Meter Options")) << ui.Error();
    const std::string after = ReadFile(store);
    EXPECT_EQ(StoreDword(after, "PeakHoldTime"), 500);
    EXPECT_EQ(StoreDword(after, "PeakHoldDecayRate"), 50);
    EXPECT_EQ(StoreDword(after, "RMSAtt"), 300);
    EXPECT_EQ(StoreDword(after, "VUMeterPeriod"), -1);  // unchanged: not written

    ASSERT_TRUE(ui.OpenMenu("op")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Project Options")) << ui.Error() << ui.WindowList();
    EXPECT_TRUE(ui.WaitWindow("&Internal")) << ui.Error();
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Project Options")) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Options > Audio Meters as a user fills it: each of the nine values reaches the settings store
// under its own name through OK (the refresh period only when it changed, the two switches as 0 or
// 1); a value outside its range is refused with the range named, the dialog stays, and Cancel
// then stores nothing.
TEST_F(GlobalOptionsUi, TheAudioMeterOptionsStoreEachValueByName) {
    const struct Field {
        const char* keys;  // the mnemonic that reaches it
        const char* name;  // the value's name in the store
        const char* typed;
    } fields[] = {{"alt+a", "RMSAtt", "120"},         {"alt+r", "RMSRel", "2400"},        {"alt+p", "PeakAtt", "7"},
                  {"alt+e", "PeakRel", "1500"},       {"alt+d", "PeakHoldDecayRate", "99"}, {"alt+h", "PeakHoldTime", "4321"}};
    const struct {
        const char* what;
        const char* period;  // typed into the refresh period; null: left at 50
        const char* refusal;
    } cases[] = {
        {"every value changed", "200", nullptr},
        {"the refresh period left as it was", nullptr, nullptr},
        {"a refresh period above 250", "251", "Please enter a value between 25 and 250."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        talvotest::TempDir home;
        const std::string song = home.file("options-song.mid"), store = home.path() + "/HKEY_CURRENT_USER.registry";
        WriteSong(song);
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("options-song")) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("om")) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Audio Meter Options")) << ui.Error() << ui.WindowList();
        for (const Field& f : fields) {
            ASSERT_TRUE(ui.Key(std::string(f.keys) + " End shift+Home") && ui.Type(f.typed)) << ui.Error();
        }
        if (c.period) {
            ASSERT_TRUE(ui.Key("alt+f End shift+Home") && ui.Type(c.period)) << ui.Error();
        }
        // Both segmented switches on.
        ASSERT_TRUE(ui.Key("alt+g alt+c")) << ui.Error();
        ASSERT_TRUE(ui.Key("Return")) << ui.Error();
        if (c.refusal) {
            ASSERT_TRUE(ui.WaitWindow(c.refusal)) << ui.Error() << ui.WindowList();
            ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow(c.refusal)) << ui.Error();
            EXPECT_FALSE(ui.FindWindows("Audio Meter Options").empty()) << "the dialog did not stay";
            ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
        }
        ASSERT_TRUE(ui.WaitNoWindow("Audio Meter Options")) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        const std::string after = ReadFile(store);
        for (const Field& f : fields)
            EXPECT_EQ(StoreDword(after, f.name), c.refusal ? -1 : std::atoll(f.typed)) << f.name << "\n" << after;
        EXPECT_EQ(StoreDword(after, "TVSegmentedMeters"), c.refusal ? -1 : 1) << after;
        EXPECT_EQ(StoreDword(after, "CVSegmentedMeters"), c.refusal ? -1 : 1) << after;
        EXPECT_EQ(StoreDword(after, "VUMeterPeriod"), c.period && !c.refusal ? std::atoll(c.period) : -1) << after;
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
}

// A data folder that cannot be made (a file stands where a folder would go): the user is told
// which path failed and stays on the audio data page; nothing is stored.
TEST_F(GlobalOptionsUi, AFolderThatCannotBeMadeKeepsTheAudioDataPage) {
    talvotest::TempDir home;
    const std::string song = home.file("options-song.mid");
    WriteSong(song);
    std::ofstream(home.file("taken")) << "a file, not a folder";
    const std::string store = home.path() + "/HKEY_CURRENT_USER.registry";
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("options-song")) << ui.Error();
    const std::string before = ReadFile(store);

    ASSERT_TRUE(ui.OpenMenu("og")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Global Options")) << ui.Error();
    // Ctrl+Page Up from the first page: the last one, audio data.
    ASSERT_TRUE(ui.Key("ctrl+Prior")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Always &copy imported audio")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+d")) << ui.Error();
    ASSERT_TRUE(ui.Key("End shift+Home")) << ui.Error();
    const std::string blocked = home.path() + "/taken/audio";
    ASSERT_TRUE(ui.Type(blocked)) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    // Asked whether to make it, then told that it could not be made.
    ASSERT_TRUE(ui.WaitWindow("Do you want to create it?")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    const UiWindow failed = ui.WaitWindow("could not be created");
    ASSERT_TRUE(failed) << ui.Error() << ui.WindowList();
    EXPECT_NE(failed.name.find(blocked), std::string::npos) << failed.name;
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("could not be created")) << ui.Error();
    EXPECT_TRUE(ui.WaitWindow("Global Options")) << ui.Error();
    EXPECT_TRUE(ui.WaitWindow("Always &copy imported audio")) << ui.Error();
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Global Options")) << ui.Error();
    EXPECT_EQ(ReadFile(store), before);
    struct stat st {};
    EXPECT_NE(::stat((home.path() + "/taken/audio").c_str(), &st), 0);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The audio options sheet from the Options menu: the mixing width stored as it opens (also when
// cancelled), the engine's settings file left alone by Cancel and holding the changed switches
// after OK, and the sheet coming back on the page it was left on.
TEST_F(GlobalOptionsUi, TheAudioOptionsStoreTheEngineSwitches) {
    talvotest::TempDir home;
    const std::string song = home.file("options-song.mid");
    WriteSong(song);
    const std::string store = home.path() + "/HKEY_CURRENT_USER.registry";
    const std::string aud = home.file("AUD.INI");
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("options-song")) << ui.Error();
    auto wave = [&](const char* section, const char* key) {
        return talvotest::TrimEnd(talvotest::ToolOutput("crudini --get '" + aud + "' " + section + " " + key));
    };

    EXPECT_EQ(StoreDword(ReadFile(store), "64BitMixing"), -1);
    const std::string audBefore = ReadFile(aud);
    ASSERT_TRUE(ui.OpenMenu("oa")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Audio Options")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.WaitWindow("&64-bit mixing")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Audio Options")) << ui.Error();
    EXPECT_EQ(StoreDword(ReadFile(store), "64BitMixing"), 0);
    EXPECT_EQ(ReadFile(aud), audBefore);

    ASSERT_TRUE(ui.OpenMenu("oa")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("&64-bit mixing")) << ui.Error();
    ASSERT_TRUE(ui.Key("alt+6")) << ui.Error();
    ASSERT_TRUE(ui.Key("ctrl+Next")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Enable &read caching")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+r alt+e alt+k")) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Audio Options")) << ui.Error() << ui.WindowList();
    const std::string after = ReadFile(store);
    EXPECT_EQ(StoreDword(after, "64BitMixing"), 1);
    EXPECT_EQ(StoreDword(after, "Core"), 2000);
    EXPECT_EQ(wave("Aud", "ReadCache"), "1");
    EXPECT_EQ(wave("Aud", "WriteCache"), "0");
    EXPECT_EQ(wave("Wave", "RemoveDCOffset"), "1");
    // Checked, the devices stay open when the transport stops: the engine does not flush them.
    EXPECT_EQ(wave("Wave", "FlushOnStop"), "0");
    // What the pages' lists showed and nobody changed stays: the dither, the timing master, the depth.
    EXPECT_EQ(wave("Aud", "DitherAlgorithm"), "4");
    EXPECT_EQ(wave("Wave", "DriverID"), "0");
    EXPECT_EQ(wave("Wave", "BitsPerSample"), "16");

    ASSERT_TRUE(ui.OpenMenu("oa")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Enable &read caching")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Audio Options")) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The drivers page: a switched-off output reaches the engine's settings file only through OK,
// which also tells the user the change takes effect later; Cancel switches it back.
TEST_F(GlobalOptionsUi, TheAudioDriversPageSwitchesAnOutputOnlyThroughOk) {
    talvotest::TempDir home;
    const std::string song = home.file("options-song.mid");
    WriteSong(song);
    const std::string aud = home.file("AUD.INI");
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("options-song")) << ui.Error();
    auto used = [&] {
        return talvotest::TrimEnd(talvotest::ToolOutput("crudini --get '" + aud + "' DriverMap.WDM UseWaveOut1"));
    };
    auto openDrivers = [&] {
        ASSERT_TRUE(ui.OpenMenu("oa")) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Audio Options")) << ui.Error() << ui.WindowList();
    };

    openDrivers();
    ASSERT_TRUE(ui.Key("ctrl+Next ctrl+Next")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("&Output drivers:")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+o Home space")) << ui.Error();
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Audio Options")) << ui.Error();
    // OK with nothing switched: the settings are written, the output still in use, no notice.
    openDrivers();
    ASSERT_TRUE(ui.WaitWindow("&Output drivers:")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Audio Options")) << ui.Error() << ui.WindowList();
    EXPECT_EQ(used(), "1") << ReadFile(aud);

    openDrivers();
    ASSERT_TRUE(ui.WaitWindow("&Output drivers:")) << ui.Error();
    ASSERT_TRUE(ui.Key("alt+o Home space")) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Some of the changes take effect the next time the program starts.")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Audio Options")) << ui.Error() << ui.WindowList();
    EXPECT_EQ(used(), "0") << ReadFile(aud);
    // With no output left in use the playback timing master is none.
    const std::string map = talvotest::ToolOutput("crudini --get --format=lines '" + aud + "' DriverMap.WDM");
    std::istringstream lines(map);
    bool anyInUse = false;
    for (std::string line; std::getline(lines, line);)
        if (line.find("UseWaveOut") != std::string::npos && talvotest::TrimEnd(line).ends_with("= 1")) anyInUse = true;
    if (!anyInUse) {
        EXPECT_EQ(talvotest::TrimEnd(talvotest::ToolOutput("crudini --get '" + aud + "' Wave DriverID")), "-1") << map;
    }
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The project's metronome and sync settings from the project options sheet, kept through a
// save and a fresh start of the program on the saved project.
TEST_F(GlobalOptionsUi, TheMetronomeAndSyncPagesKeepTheirValuesThroughASave) {
    talvotest::TempDir home;
    const std::string song = home.file("options-song.mid");
    WriteSong(song);
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("options-song")) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("op")) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Project Options")) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.Key("ctrl+Next")) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("During &playback")) << ui.Error() << ui.WindowList();
        EXPECT_EQ(ValueAfter(ui, "C&hannel:"), "10");  // the project's channel 9, shown from 1
        ASSERT_TRUE(ui.Key("alt+c ctrl+a")) << ui.Error();
        ASSERT_TRUE(ui.Type("2")) << ui.Error();
        ASSERT_TRUE(ui.Key("alt+h ctrl+a")) << ui.Error();
        ASSERT_TRUE(ui.Type("16")) << ui.Error();
        ASSERT_TRUE(ui.Key("alt+t ctrl+a")) << ui.Error();
        ASSERT_TRUE(ui.Type("40")) << ui.Error();
        ASSERT_TRUE(ui.Key("ctrl+Next ctrl+Next")) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Send MIDI &clock")) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.Key("alt+c alt+s alt+d ctrl+a")) << ui.Error();
        ASSERT_TRUE(ui.Type("10")) << ui.Error();
        ASSERT_TRUE(ui.Key("Return")) << ui.Error();
        ASSERT_TRUE(ui.WaitNoWindow("Project Options")) << ui.Error() << ui.WindowList();

        ASSERT_TRUE(talvotest::SaveProjectAs(ui, "song.tvp")) << ui.Error() << ui.WindowList();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }

    UiSession ui(TALVO_APP_PROGRAM, home.path(), {home.file("song.tvp")});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("song.tvp")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.OpenMenu("op")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("&Internal")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("ctrl+Next")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("During &playback")) << ui.Error() << ui.WindowList();
    EXPECT_EQ(ValueAfter(ui, "&Count-in:"), "2") << ui.WindowList();
    EXPECT_EQ(ValueAfter(ui, "C&hannel:"), "16") << ui.WindowList();
    EXPECT_EQ(ValueAfter(ui, "O&ther notes:"), "40") << ui.WindowList();
    ASSERT_TRUE(ui.Key("ctrl+Next ctrl+Next")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Send MIDI &clock")) << ui.Error() << ui.WindowList();
    EXPECT_EQ(ValueAfter(ui, "Song position &delay:"), "10") << ui.WindowList();
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Project Options")) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The surround page of the project options: another format, bass management with another
// crossover and a typed centre level, OK; the saved project shows them again after a restart, and
// the user's default configuration is in the store.
TEST_F(GlobalOptionsUi, TheSurroundPageKeepsItsValuesThroughASave) {
    talvotest::TempDir home;
    const std::string song = home.file("surround-song.mid");
    WriteSong(song);
    const std::string store = home.path() + "/HKEY_CURRENT_USER.registry";
    std::string format;
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("surround-song")) << ui.Error();
        ASSERT_TRUE(talvotest::OpenSurroundPage(ui)) << ui.Error() << ui.WindowList();
        const std::string before = ValueAfter(ui, "&Format:");
        EXPECT_EQ(ValueAfter(ui, "C&rossover:"), "120 Hz") << ui.WindowList();
        EXPECT_EQ(ValueAfter(ui, "&Centre:"), "-3.0") << ui.WindowList();
        ASSERT_TRUE(ui.Key("alt+f Down")) << ui.Error();
        format = ValueAfter(ui, "&Format:");
        EXPECT_NE(format, before) << ui.WindowList();
        ASSERT_TRUE(ui.Key("alt+b alt+r Down")) << ui.Error();
        EXPECT_EQ(ValueAfter(ui, "C&rossover:"), "150 Hz") << ui.WindowList();
        ASSERT_TRUE(ui.Key("alt+c ctrl+a")) << ui.Error();
        ASSERT_TRUE(ui.Type("-6")) << ui.Error();
        ASSERT_TRUE(ui.Key("Return")) << ui.Error();
        ASSERT_TRUE(ui.WaitNoWindow("Project Options")) << ui.Error() << ui.WindowList();
        EXPECT_NE(ReadFile(store).find("SurroundConfig"), std::string::npos) << "no default configuration stored";

        ASSERT_TRUE(talvotest::SaveProjectAs(ui, "surround.tvp")) << ui.Error() << ui.WindowList();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }

    UiSession ui(TALVO_APP_PROGRAM, home.path(), {home.file("surround.tvp")});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("surround.tvp")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(talvotest::OpenSurroundPage(ui)) << ui.Error() << ui.WindowList();
    EXPECT_EQ(ValueAfter(ui, "&Format:"), format) << ui.WindowList();
    EXPECT_EQ(ValueAfter(ui, "C&rossover:"), "150 Hz") << ui.WindowList();
    EXPECT_EQ(ValueAfter(ui, "&Centre:"), "-6.0") << ui.WindowList();
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Project Options")) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The project options' folders page holds the project's own audio folder: Cancel keeps the
// project on the global folder; a typed folder that does not exist is made at OK, the project
// files dialog shows it, and the saved project brings it back after a restart.
TEST_F(GlobalOptionsUi, TheFoldersPageSetsTheProjectsOwnAudioFolder) {
    talvotest::TempDir home;
    const std::string song = home.file("folders-song.mid");
    WriteSong(song);
    const std::string folder = home.file("own-audio");
    // The last page; once shown, the sheet opens on it again.
    const auto openFolders = [](UiSession& ui) {
        if (!ui.OpenMenu("op") || !ui.WaitWindow("Project Options")) return false;
        if (ui.FindWindows("Project &audio folder:").empty() && !ui.Key("ctrl+Prior")) return false;
        return bool(ui.WaitWindow("Project &audio folder:"));
    };
    const auto projectFolderShown = [](UiSession& ui) {
        if (!ui.OpenMenu("ff") || !ui.WaitWindow("Project audio folder:")) return std::string("?");
        const std::string shown = ValueAfter(ui, "Project audio folder:");
        return ui.Key("Return") && ui.WaitNoWindow("Project audio folder:") ? shown : std::string("?");
    };
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("folders-song")) << ui.Error();
        const std::string global = projectFolderShown(ui);
        ASSERT_NE(global, "?") << ui.Error() << ui.WindowList();
        EXPECT_NE(global, folder);

        ASSERT_TRUE(openFolders(ui)) << ui.Error() << ui.WindowList();
        EXPECT_EQ(ValueAfter(ui, "Project &audio folder:"), global) << ui.WindowList();
        ASSERT_TRUE(ui.Key("alt+a ctrl+a")) << ui.Error();
        ASSERT_TRUE(ui.Type(folder)) << ui.Error();
        ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
        ASSERT_TRUE(ui.WaitNoWindow("Project Options")) << ui.Error();
        EXPECT_EQ(projectFolderShown(ui), global) << ui.WindowList();
        EXPECT_NE(access(folder.c_str(), F_OK), 0) << "Cancel made the folder";

        ASSERT_TRUE(openFolders(ui)) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.Key("alt+a ctrl+a")) << ui.Error();
        ASSERT_TRUE(ui.Type(folder)) << ui.Error();
        ASSERT_TRUE(ui.Key("Return")) << ui.Error();
        // The folder is missing: it is made once the user says so.
        ASSERT_TRUE(ui.WaitWindow("does not exist. Make it?")) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.Key("alt+y")) << ui.Error();
        ASSERT_TRUE(ui.WaitNoWindow("Project Options")) << ui.Error() << ui.WindowList();
        struct stat made {};
        EXPECT_TRUE(stat(folder.c_str(), &made) == 0 && S_ISDIR(made.st_mode)) << folder;
        EXPECT_EQ(projectFolderShown(ui), folder) << ui.WindowList();

        ASSERT_TRUE(talvotest::SaveProjectAs(ui, "folders.tvp")) << ui.Error() << ui.WindowList();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }

    // The project keeps the folder beside its file by its name; read back, the program joins the
    // two with its own separator.
    const auto slashes = [](std::string path) {
        std::replace(path.begin(), path.end(), '\\', '/');
        return path;
    };
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {home.file("folders.tvp")});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("folders.tvp")) << ui.Error() << ui.WindowList();
    EXPECT_EQ(slashes(projectFolderShown(ui)), folder) << ui.WindowList();
    ASSERT_TRUE(openFolders(ui)) << ui.Error() << ui.WindowList();
    EXPECT_EQ(slashes(ValueAfter(ui, "Project &audio folder:")), folder) << ui.WindowList();
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Project Options")) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Surround presets keep the whole configuration: two saved under their names with different
// formats, each picked again brings its format back, and at OK the project's configuration is
// the picked preset's to the byte. The presets are the user's: after a restart they are offered
// again (sorted), and Delete takes one out of the store.
TEST_F(GlobalOptionsUi, SurroundPresetsKeepTheWholeConfiguration) {
    talvotest::TempDir home;
    const std::string song = home.file("preset-song.mid");
    WriteSong(song);
    const std::string store = home.path() + "/HKEY_CURRENT_USER.registry";
    const std::string presetKey = "\"{E8FC91BB-6506-4514-8A86-4490EBF85B4C}\"";
    const auto stored = [&](const std::string& name) { return StoreBinary(ReadFile(store), name, presetKey); };
    const auto saveAs = [&](UiSession& ui, const std::string& name) {
        return ui.Key("alt+e ctrl+a") && ui.Type(name) && ui.Key("alt+v") &&
               ui.WaitFor("the preset in the store", [&] { return !stored(name).empty(); });
    };
    const auto pick = [&](UiSession& ui, const std::string& key, const std::string& format) {
        return ui.Key("alt+e " + key) && ui.WaitFor("the preset's format", [&] { return ValueAfter(ui, "&Format:") == format; });
    };
    std::string wide, narrow;
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("preset-song")) << ui.Error();
        ASSERT_TRUE(talvotest::OpenSurroundPage(ui)) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.Key("alt+f Down alt+b")) << ui.Error();
        wide = ValueAfter(ui, "&Format:");
        ASSERT_TRUE(saveAs(ui, "Wide")) << ui.Error() << ReadFile(store);
        ASSERT_TRUE(ui.Key("alt+f Down alt+b")) << ui.Error();
        narrow = ValueAfter(ui, "&Format:");
        ASSERT_NE(narrow, wide) << ui.WindowList();
        ASSERT_TRUE(saveAs(ui, "Narrow")) << ui.Error() << ReadFile(store);
        EXPECT_NE(stored("Narrow"), stored("Wide"));

        // Sorted: Narrow, then Wide.
        ASSERT_TRUE(pick(ui, "Down", wide)) << ui.WindowList();
        EXPECT_EQ(ValueAfter(ui, "Pr&eset:"), "Wide") << ui.WindowList();
        ASSERT_TRUE(pick(ui, "Up", narrow)) << ui.WindowList();
        ASSERT_TRUE(pick(ui, "Down", wide)) << ui.WindowList();
        ASSERT_TRUE(ui.Key("Return")) << ui.Error();
        ASSERT_TRUE(ui.WaitNoWindow("Project Options")) << ui.Error() << ui.WindowList();
        EXPECT_EQ(StoreBinary(ReadFile(store), "Default", "\"SurroundConfig\""), stored("Wide"));
        EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
    }

    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("preset-song")) << ui.Error();
    ASSERT_TRUE(talvotest::OpenSurroundPage(ui)) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(pick(ui, "Down", narrow)) << ui.WindowList();
    ASSERT_TRUE(pick(ui, "Down", wide)) << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+t")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the preset gone", [&] { return stored("Wide").empty(); })) << ReadFile(store);
    EXPECT_FALSE(stored("Narrow").empty());
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Project Options")) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Opens Global Options on its last page, audio data.
bool OpenAudioDataPage(UiSession& ui) {
    return ui.OpenMenu("og") && ui.WaitWindow("Global Options") && ui.Key("ctrl+Prior") &&
           ui.WaitWindow("Always &copy imported audio");
}

// Each depth list's items stand for the depths they name: 16, 24 and 32 bits for recorded files
// and renders, the original depth, 16 and 24 bits for imports; OK stores the chosen item's depth.
// A stored depth the engine cannot use (20, text, a number too large) is its default to the page,
// and OK with nothing chosen leaves the file alone.
TEST_F(GlobalOptionsUi, TheDepthListsMapTheirItemsToDepths) {
    const struct {
        const char* key;  // in AUD.INI's [Wave]
        const char* before;
        const char* label;
        const char* keys;  // sent to the list; empty: nothing chosen
        const char* shown;
        const char* after;
    } cases[] = {
        {"RenderBitDepth", "20", "Re&nder depth:", "", "32-bit", "20"},
        // Numbers that do not read, or do not fit (2^32 + 16 must not wrap to 16).
        {"RenderBitDepth", "deep", "Re&nder depth:", "", "32-bit", "deep"},
        {"FileBitDepth", "4294967320", "&Recorded file depth:", "", "16-bit", "4294967320"},
        {"RenderBitDepth", "20", "Re&nder depth:", "alt+n Home", "16-bit", "16"},
        {"RenderBitDepth", "24", "Re&nder depth:", "alt+n Down", "32-bit", "32"},
        {"FileBitDepth", "32", "&Recorded file depth:", "alt+r Up Up", "16-bit", "16"},
        {"ImportBitDepth", "24", "&Import depth:", "alt+i Home", "Original", "0"},
        {"ImportBitDepth", "0", "&Import depth:", "alt+i End", "24-bit", "24"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.before + " " + c.keys);
        talvotest::TempDir home;
        const std::string song = home.file("depth-song.mid"), aud = home.file("AUD.INI");
        WriteSong(song);
        {
            // A first start writes the settings file whole (and profiles the devices).
            UiSession first(TALVO_APP_PROGRAM, home.path(), {song});
            ASSERT_TRUE(first.Start() && first.WaitWindow("depth-song")) << first.Error();
            EXPECT_EQ(first.Quit(), 0) << first.Error();
        }
        talvotest::RunTool("crudini --set '" + aud + "' Wave " + c.key + " " + c.before);
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("depth-song")) << ui.Error();
        ASSERT_TRUE(OpenAudioDataPage(ui)) << ui.Error() << ui.WindowList();
        if (*c.keys) {
            ASSERT_TRUE(ui.Key(c.keys)) << ui.Error();
        }
        EXPECT_EQ(ValueAfter(ui, c.label), c.shown) << ui.WindowList();
        ASSERT_TRUE(ui.Key("Return")) << ui.Error();
        ASSERT_TRUE(ui.WaitNoWindow("Global Options")) << ui.Error() << ui.WindowList();
        EXPECT_EQ(talvotest::TrimEnd(talvotest::ToolOutput("crudini --get '" + aud + "' Wave " + c.key)), c.after)
            << ReadFile(aud);
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
}

// The Broadcast Wave switches are the program's own: changed alone, OK stores them and leaves the
// engine's settings file untouched; a switch the engine holds (always copy) commits them.
TEST_F(GlobalOptionsUi, OnlyTheBroadcastWaveSwitchesChangedCommitNoEngineSettings) {
    const struct {
        const char* what;
        const char* keys;
        bool committed;
    } cases[] = {
        {"the three Broadcast Wave switches", "alt+b alt+e alt+o", false},
        {"always copy imported audio", "alt+c", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        talvotest::TempDir home;
        const std::string song = home.file("bwf-song.mid"), aud = home.file("AUD.INI"), store = home.file("HKEY_CURRENT_USER.registry");
        WriteSong(song);
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("bwf-song")) << ui.Error();
        ASSERT_TRUE(OpenAudioDataPage(ui)) << ui.Error() << ui.WindowList();
        const talvotest::FileStamp before = talvotest::FileStampOf(aud);
        const std::string bytes = ReadFile(aud);
        ASSERT_TRUE(ui.Key(c.keys)) << ui.Error();
        ASSERT_TRUE(ui.Key("Return")) << ui.Error();
        ASSERT_TRUE(ui.WaitNoWindow("Global Options")) << ui.Error() << ui.WindowList();
        const std::string after = ReadFile(store);
        if (c.committed) {
            EXPECT_NE(talvotest::FileStampOf(aud), before) << "the engine's settings were not committed";
        } else {
            EXPECT_EQ(talvotest::FileStampOf(aud), before) << "the engine's settings were committed";
            EXPECT_EQ(ReadFile(aud), bytes);
            for (const char* name : {"UseBwfTimestamps", "ExportBwf", "AddOfsToBwfTimestamps"}) {
                SCOPED_TRACE(name);
                EXPECT_EQ(StoreDword(after, name), 1);
            }
        }
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
}

}  // namespace

namespace {

// The MIDI page over 70 outputs: OK keeps every echo output chosen (past the 64th too) and
// refuses a pump period typed below its range with the range's text.
TEST_F(GlobalOptionsUi, TheMidiPageKeepsEveryEchoOutputAndHoldsThePumpToItsRange) {
    talvotest::TempDir home;
    const std::string song = home.file("options-song.mid");
    WriteSong(song);
    const std::string redozo = home.file("REDOZO.INI");
    std::string outputs;
    {
        std::ofstream ini(redozo);
        ini << "[MIDI Output Devices]\n";
        for (int i = 1; i <= 70; ++i) {
            const std::string name = "Out " + std::to_string(i);
            outputs += (outputs.empty() ? "" : ";") + name;
            ini << i - 1 << "=" << name << "\n";
        }
        // Every output echoes.
        ini << "MaxOutPort=69\n[MIDI Echo Devices]\n";
        for (int i = 1; i <= 70; ++i) ini << i - 1 << "=Out " << i << "\n";
        ini << "MaxEchoPort=69\n";
    }
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("TALVO_MIDI_OUTPUTS", outputs);
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("options-song")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("og")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Global Options")) << ui.Error();
    ASSERT_TRUE(ui.Key("ctrl+Next ctrl+Next")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Record &system exclusive")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+m End shift+Home")) << ui.Error();
    ASSERT_TRUE(ui.Type("5")) << ui.Error();
    // Below the range: the user is told the range and stays on the page.
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Please enter a value between 20 and 10000.")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Please enter a value between")) << ui.Error();
    ASSERT_TRUE(ui.Key("alt+m End shift+Home")) << ui.Error();
    ASSERT_TRUE(ui.Type("20")) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Global Options")) << ui.Error() << ui.WindowList();
    auto get = [&](const std::string& section, const std::string& key) {
        return talvotest::TrimEnd(talvotest::ToolOutput("crudini --get '" + redozo + "' '" + section + "' '" + key + "' 2>&1"));
    };
    EXPECT_EQ(get("Options", "PumpDataMsec"), "20");
    for (int i : {0, 63, 64, 69}) EXPECT_EQ(get("MIDI Echo Devices", std::to_string(i)), "Out " + std::to_string(i + 1));
    EXPECT_EQ(get("MIDI Echo Devices", "MaxEchoPort"), "69");
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace

namespace {

bool Exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// The marker texts of a project, by midicsv of the MIDI file a second run exports from it.
std::string MarkersOf(const std::string& project, const std::string& out) {
    const talvotest::TempDir other;
    const talvotest::ToolRun run = talvotest::RunTool("TALVO_HOME='" + other.path() + "' '" TALVO_APP_PROGRAM "' '" +
                                                      project + "' --save-as '" + out + "' --quit");
    if (!run.Ok()) return "export failed";
    std::string markers;
    for (const std::string& line : talvotest::ToolLines("midicsv '" + out + "'"))
        if (const size_t at = line.find("Marker_t, \""); at != std::string::npos)
            markers += line.substr(at + 11, line.rfind('"') - at - 11) + ";";
    return markers;
}

// The song open and one auto-save number typed on the general page (alt+n minutes, alt+c changes).
bool StartWithAutoSave(UiSession& ui, const char* title, const char* field, const char* value) {
    return ui.Start() && ui.WaitWindow(title) && ui.OpenMenu("og") && ui.WaitWindow("Global Options") &&
           ui.Key(std::string(field) + " End shift+Home") && ui.Type(value) && ui.Key("Return") &&
           ui.WaitNoWindow("Global Options");
}

bool AddMarker(UiSession& ui, const char* name) {
    return ui.OpenMenu("ek") && ui.WaitTopWindow("Marker").id && ui.Type(name) && ui.Key("Return") &&
           ui.WaitNoTopWindow("Marker");
}

// Auto-save after two changes, as set on the general page: right after one marker there is no
// copy; the second writes a native copy beside the song holding both, and the song is left as
// it was.
TEST_F(GlobalOptionsUi, AutoSaveAfterChangesWritesTheCopyBesideTheProject) {
    TALVO_REQUIRE_COMMAND("midicsv");
    talvotest::TempDir home;
    const std::string song = home.file("auto-song.mid");
    WriteSong(song);
    const std::string original = ReadFile(song), copy = home.file("auto-song.autosave.tvp");
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(StartWithAutoSave(ui, "auto-song", "alt+c", "2")) << ui.Error();
    ASSERT_TRUE(AddMarker(ui, "First")) << ui.Error();
    EXPECT_FALSE(Exists(copy));
    ASSERT_TRUE(AddMarker(ui, "Second")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the auto-save copy", [&] { return Exists(copy); })) << ui.Error();
    EXPECT_EQ(ReadFile(song), original);
    // The copy leaves the project changed: closing still asks.
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
    EXPECT_EQ(MarkersOf(copy, home.file("copy.mid")), "First;Second;");
}

// Every minute with a change pending: no copy right after the change, then one holding it.
TEST_F(GlobalOptionsUi, AutoSaveEveryMinuteWritesTheCopyOfAPendingChange) {
    TALVO_REQUIRE_COMMAND("midicsv");
    talvotest::TempDir home;
    const std::string song = home.file("timed-song.mid");
    WriteSong(song);
    const std::string copy = home.file("timed-song.autosave.tvp");
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(StartWithAutoSave(ui, "timed-song", "alt+n", "1")) << ui.Error();
    ASSERT_TRUE(AddMarker(ui, "Timed")) << ui.Error();
    EXPECT_FALSE(Exists(copy));
    // The minute has to pass: the wait on the file is given two.
    ui.SetDeadline(120000);
    ASSERT_TRUE(ui.WaitFor("the auto-save copy", [&] { return Exists(copy); })) << ui.Error();
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
    EXPECT_EQ(MarkersOf(copy, home.file("copy.mid")), "Timed;");
}

}  // namespace

namespace {

std::string RedozoOption(const std::string& home, const std::string& key) {
    return talvotest::TrimEnd(talvotest::ToolOutput("crudini --get '" + home + "/REDOZO.INI' Options " + key));
}

// The MIDI page on a new project: a stored record mask of note off alone, which the project
// started from, shows the notes recorded and goes back as both note kinds; with system exclusive recording off its buffers and
// its echo take no input and keep their values.
TEST_F(GlobalOptionsUi, TheMidiPageWidensANoteOffMaskAndClosesTheSysexControlsWithTheirSwitch) {
    talvotest::TempDir home;
    const std::string store = home.path() + "/HKEY_CURRENT_USER.registry";
    // Not a first start: the stored mask is the user's.
    talvotest::StoreDwords(store, {{"RxEventMask", 1}, {"Migrated Existing Preferences", 1}});
    std::ofstream(home.file("REDOZO.INI")) << "[Options]\nSysxRecordEnabled=1\nSysxRecordBuffers=8\nSysxEchoEnabled=0\n";
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    // The new project of the start records what the program's record says.
    ASSERT_TRUE(ui.WaitWindow("Quick Start") && ui.Key("Escape") && ui.WaitNoWindow("Quick Start")) << ui.Error();
    struct Round {
        const char* keys;  // on the MIDI page
        long long mask;
        const char* record;
        const char* buffers;
        const char* echo;
    } rounds[] = {
        // System exclusive recording on: its buffers take the typing.
        {"alt+y End shift+Home 1 6", 3, "1", "16", "0"},
        // Off: the typing and the echo's mnemonic reach nothing.
        {"alt+s alt+y End shift+Home 3 2 alt+o", 3, "0", "16", "0"},
    };
    bool first = true;
    for (const Round& r : rounds) {
        SCOPED_TRACE(r.keys);
        ASSERT_TRUE(ui.OpenMenu("og") && ui.WaitWindow("Global Options")) << ui.Error() << ui.WindowList();
        if (first) {
            ASSERT_TRUE(ui.Key("ctrl+Next ctrl+Next")) << ui.Error();
        }
        first = false;
        ASSERT_TRUE(ui.WaitWindow("Record &system exclusive")) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.Key(r.keys) && ui.WaitIdle()) << ui.Error();
        ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("Global Options")) << ui.Error() << ui.WindowList();
        EXPECT_EQ(StoreDword(ReadFile(store), "RxEventMask"), r.mask) << ReadFile(store);
        EXPECT_EQ(RedozoOption(home.path(), "SysxRecordEnabled"), r.record);
        EXPECT_EQ(RedozoOption(home.path(), "SysxRecordBuffers"), r.buffers);
        EXPECT_EQ(RedozoOption(home.path(), "SysxEchoEnabled"), r.echo);
    }
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace

namespace {

// Project Options > Folders with a project audio folder that is not there: the program asks
// once, naming the first folder missing, before it makes it and its parent; No offers the folder browser instead, whose
// Cancel makes nothing; Yes makes both.
TEST_F(GlobalOptionsUi, AMissingProjectAudioFolderIsMadeOnlyAfterAsking) {
    talvotest::TempDir home;
    const std::string song = home.file("folders-song.mid");
    WriteSong(song);
    const std::string parent = home.file("new projects"), folder = parent + "/audio";
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("folders-song")) << ui.Error();
    const auto exists = [](const std::string& path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    };
    const auto press = [&](const std::string& name) {
        for (const UiWindow& w : ui.FindWindows(name))
            if (w.name == name) return ui.Click(w.CentreX(), w.CentreY()) && ui.WaitIdle();
        return false;
    };
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        ASSERT_TRUE(ui.OpenMenu("op") && ui.WaitWindow("Project Options")) << ui.Error();
        // The folders page is the sheet's last; the sheet opens again where it closed.
        if (!yes) {
            ASSERT_TRUE(ui.Key("ctrl+Prior")) << ui.Error();
        }
        ASSERT_TRUE(ui.WaitWindow("Project &audio folder:")) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.Key("alt+a End shift+Home") && ui.Type(folder) && ui.Key("Return")) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("does not exist. Make it?")) << ui.Error() << ui.WindowList();
        EXPECT_FALSE(exists(parent)) << "made before the answer";
        EXPECT_FALSE(ui.FindWindows(parent + " does not exist").empty()) << "the first folder missing: " << ui.WindowList();
        if (yes) {
            ASSERT_TRUE(press("&Yes") || press("Yes")) << ui.WindowList();
            ASSERT_TRUE(ui.WaitNoWindow("does not exist. Make it?")) << ui.Error();
            EXPECT_TRUE(ui.WaitFor("the folder made", [&] { return exists(folder); }));
        } else {
            ASSERT_TRUE(press("&No") || press("No")) << ui.WindowList();
            ASSERT_TRUE(ui.WaitWindow("Choose the folder for audio data")) << ui.Error() << ui.WindowList();
            ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("Choose the folder for audio data")) << ui.Error();
            EXPECT_FALSE(exists(parent));
        }
        ASSERT_TRUE(ui.WaitNoWindow("Project Options")) << ui.Error();
    }
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// The project's channel table, the project options' page after the surround page: Fill from entry
// 14 with 2047 gives 2047, 2048, 2048 (none past the highest track); the table is kept through a
// save and a fresh start on the saved project; Cancel keeps it as it was, and a value past 2048 is
// refused with the range named, the page staying.
TEST_F(GlobalOptionsUi, TheChannelTablePageFillsAndKeepsTheTableThroughASave) {
    talvotest::TempDir home;
    const std::string song = home.file("options-song.mid");
    WriteSong(song);
    // The page after the surround page; the sheet opens on the page it was left on.
    const auto openPage = [](UiSession& ui) {
        if (!ui.OpenMenu("op") || !ui.WaitWindow("Project Options") || !ui.WaitIdle()) return false;
        for (int turns = 0; turns < 8 && ui.FindWindows("&Use the channel table").empty(); ++turns)
            if (!ui.Key("ctrl+Next") || !ui.WaitIdle()) return false;
        return !ui.FindWindows("&Use the channel table").empty();
    };
    // The entry edit of the channel (it is made right after its label).
    const auto entry = [](UiSession& ui, int channel) {
        const std::string label = "Channel " + std::to_string(channel) + ":";
        const std::vector<UiWindow> windows = ui.FindWindows("");
        for (size_t i = 1; i < windows.size(); ++i)
            if (windows[i].name == label) return windows[i - 1];
        return UiWindow{};
    };
    const auto entries = [&](UiSession& ui) {
        std::string out;
        for (int c = 1; c <= 16; ++c) out += (c > 1 ? " " : "") + entry(ui, c).name;
        return out;
    };
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("options-song")) << ui.Error();
        ASSERT_TRUE(openPage(ui)) << ui.Error() << ui.WindowList();
        EXPECT_EQ(entries(ui), "1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1");
        ASSERT_TRUE(ui.Key("alt+u")) << ui.Error();
        const UiWindow fourteen = entry(ui, 14);
        ASSERT_TRUE(fourteen) << ui.WindowList();
        ASSERT_TRUE(ui.Click(fourteen.CentreX(), fourteen.CentreY()) && ui.Key("End shift+Home") && ui.Type("2047"))
            << ui.Error();
        ASSERT_TRUE(ui.Key("alt+f")) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the entries filled", [&] { return entry(ui, 16).name == "2048"; })) << entries(ui);
        EXPECT_EQ(entries(ui), "1 1 1 1 1 1 1 1 1 1 1 1 1 2047 2048 2048");
        // Channel 2 numbered too, by a second fill from it.
        const UiWindow two = entry(ui, 2);
        ASSERT_TRUE(ui.Click(two.CentreX(), two.CentreY()) && ui.Key("End shift+Home") && ui.Type("5") && ui.Key("alt+f"))
            << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the second fill", [&] { return entry(ui, 3).name == "6"; })) << entries(ui);
        EXPECT_EQ(entries(ui), "1 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19");
        ASSERT_TRUE(ui.Click(fourteen.CentreX(), fourteen.CentreY()) && ui.Key("End shift+Home") && ui.Type("300"))
            << ui.Error();
        ASSERT_TRUE(ui.Key("Return")) << ui.Error();
        ASSERT_TRUE(ui.WaitNoWindow("Project Options")) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(talvotest::SaveProjectAs(ui, "song.tvp")) << ui.Error() << ui.WindowList();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {home.file("song.tvp")});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("song.tvp")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(openPage(ui)) << ui.Error() << ui.WindowList();
    const std::string saved = "1 5 6 7 8 9 10 11 12 13 14 15 16 300 18 19";
    EXPECT_EQ(entries(ui), saved) << "a track number past 255 kept";
    // Cancel: what was typed goes.
    const UiWindow one = entry(ui, 1);
    ASSERT_TRUE(ui.Click(one.CentreX(), one.CentreY()) && ui.Key("End shift+Home") && ui.Type("77")) << ui.Error();
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("Project Options")) << ui.Error();
    ASSERT_TRUE(openPage(ui)) << ui.Error() << ui.WindowList();
    EXPECT_EQ(entries(ui), saved) << "Cancel changed the table";
    // Past the highest: refused with the range, the page staying; Cancel then.
    ASSERT_TRUE(ui.Click(one.CentreX(), one.CentreY()) && ui.Key("End shift+Home") && ui.Type("5000")) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    const char* refusal = "Please enter a value between 1 and 2048.";
    ASSERT_TRUE(ui.WaitWindow(refusal)) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow(refusal)) << ui.Error();
    EXPECT_FALSE(ui.FindWindows("Project Options").empty()) << "the sheet did not stay";
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("Project Options")) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error() << "nothing changed since the save";
}

}  // namespace
