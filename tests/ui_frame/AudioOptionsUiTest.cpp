// Options > Audio as a user drives it, read back through the engine's settings file (crudini):
// the General page's sampling rate box takes a listed or a typed rate, refuses what is not one
// and keeps the page, and a cleared box takes a custom rate off the list only through OK; device
// profiles and a device's interleave; the driver model kept for the next start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "tests/support/JackServer.h"
#include "tests/support/ProjectSaves.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/ui_frame/OneNoteSong.h"
#include "tests/ui_frame/SettingsStore.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;

using talvotest::ReadFileBytes;
using talvotest::StoreDriverModel;
using talvotest::StoreDword;

class AudioOptionsUi : public ::testing::Test {
protected:
    void SetUp() override {
        TALVO_REQUIRE_UI_SESSION();
        TALVO_REQUIRE_COMMAND("crudini");
    }
};

// The program on a one-note song, with a settings folder of its own.
struct FreshSession {
    talvotest::TempDir home;
    const std::string song = home.file("rates-song.mid"), aud = home.file("AUD.INI");
    UiSession ui{TALVO_APP_PROGRAM, home.path(), {song}};
    bool Start() {
        talvotest::WriteOneNoteSong(song);
        return ui.Start() && ui.WaitWindow("rates-song");
    }
};

// Whether the rate is among [SampleRates]' values.
bool Listed(const std::string& aud, const std::string& rate) {
    std::istringstream lines(talvotest::ToolOutput("crudini --get --format=lines '" + aud + "' SampleRates"));
    for (std::string line; std::getline(lines, line);)
        if (line.find(" Count ") == std::string::npos && talvotest::TrimEnd(line).ends_with("= " + rate)) return true;
    return false;
}

TEST_F(AudioOptionsUi, TheRateBoxTakesListedAndTypedRatesAndRefusesTheRest) {
    const struct {
        const char* typed;
        const char* refusal;  // the message that keeps the page; null: OK closes the sheet
        bool asked;           // the rate is new: the profiler question comes
    } cases[] = {
        {"48000", nullptr, false},
        {"32000", nullptr, true},
        {"99", "Please enter an integer between 100 and 500000.", false},
        {"500001", "Please enter an integer between 100 and 500000.", false},
        {"4x1", "Please enter an integer.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        FreshSession session;
        UiSession& ui = session.ui;
        const std::string& aud = session.aud;
        ASSERT_TRUE(session.Start()) << ui.Error();
        auto rate = [&] {
            return talvotest::TrimEnd(talvotest::ToolOutput("crudini --get '" + aud + "' Wave DefaultSampleRate"));
        };
        const std::string before = ReadFileBytes(aud);
        ASSERT_TRUE(ui.OpenMenu("oa")) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Audio Options")) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.WaitWindow("Sampling &rate:")) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.Key("alt+r End shift+Home BackSpace")) << ui.Error();
        ASSERT_TRUE(ui.Type(c.typed)) << ui.Error();
        ASSERT_TRUE(ui.Key("Return")) << ui.Error();
        if (c.refusal) {
            ASSERT_TRUE(ui.WaitWindow(c.refusal)) << ui.Error() << ui.WindowList();
            ASSERT_TRUE(ui.Key("Return")) << ui.Error();
            ASSERT_TRUE(ui.WaitNoWindow(c.refusal)) << ui.Error();
            EXPECT_FALSE(ui.FindWindows("Sampling &rate:").empty()) << "the page did not stay" << ui.WindowList();
            ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
            ASSERT_TRUE(ui.WaitNoWindow("Audio Options")) << ui.Error() << ui.WindowList();
            EXPECT_EQ(ReadFileBytes(aud), before);
        } else {
            if (c.asked) {
                const std::string question =
                    std::string("The sampling rate ") + c.typed + " Hz is new to this audio hardware. Run the wave profiler now?";
                ASSERT_TRUE(ui.WaitWindow(question)) << ui.Error() << ui.WindowList();
                ASSERT_TRUE(ui.Key("n")) << ui.Error();
            }
            ASSERT_TRUE(ui.WaitNoWindow("Audio Options")) << ui.Error() << ui.WindowList();
            EXPECT_EQ(rate(), c.typed) << ReadFileBytes(aud);
            EXPECT_TRUE(Listed(aud, c.typed)) << ReadFileBytes(aud);
        }
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
}

// A custom rate leaves the list only when its cleared box is confirmed with OK: Cancel keeps it.
TEST_F(AudioOptionsUi, AClearedRateBoxTakesTheCustomRateOffTheListOnlyThroughOk) {
    FreshSession session;
    UiSession& ui = session.ui;
    const std::string& aud = session.aud;
    ASSERT_TRUE(session.Start()) << ui.Error();
    auto openGeneral = [&] {
        ASSERT_TRUE(ui.OpenMenu("oa")) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Sampling &rate:")) << ui.Error() << ui.WindowList();
    };
    openGeneral();
    ASSERT_TRUE(ui.Key("alt+r End shift+Home BackSpace")) << ui.Error();
    ASSERT_TRUE(ui.Type("37800")) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("The sampling rate 37800 Hz is new to this audio hardware. Run the wave profiler now?"))
        << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("n")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Audio Options")) << ui.Error();
    ASSERT_TRUE(Listed(aud, "37800")) << ReadFileBytes(aud);

    const std::string kept = ReadFileBytes(aud);
    openGeneral();
    ASSERT_TRUE(ui.Key("alt+r End shift+Home BackSpace")) << ui.Error();
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Audio Options")) << ui.Error();
    EXPECT_EQ(ReadFileBytes(aud), kept);

    openGeneral();
    ASSERT_TRUE(ui.Key("alt+r End shift+Home BackSpace")) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Audio Options")) << ui.Error() << ui.WindowList();
    EXPECT_FALSE(Listed(aud, "37800")) << ReadFileBytes(aud);
    EXPECT_TRUE(Listed(aud, "44100")) << ReadFileBytes(aud);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// A new rate answered Yes: the sheet closes, the wave profiler asks and runs (its log beside the
// settings file tells it finished), and the sheet opens again on the new rate. There a cleared
// rate box and Cancel keep the custom rate on the list.
TEST_F(AudioOptionsUi, ANewRateAnsweredYesProfilesAfterTheSheetClosesAndReopensIt) {
    const char* const profiler = "Wave Profiler (Kernel Streaming)";
    FreshSession session;
    UiSession& ui = session.ui;
    const std::string& aud = session.aud;
    const std::string log = session.home.file("WaveProf.Txt");
    ASSERT_TRUE(session.Start()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("oa")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Sampling &rate:")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+r End shift+Home BackSpace")) << ui.Error();
    ASSERT_TRUE(ui.Type("37800")) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("The sampling rate 37800 Hz is new to this audio hardware. Run the wave profiler now?"))
        << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("y")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow(profiler)) << ui.Error() << ui.WindowList();
    EXPECT_TRUE(ui.FindWindows("Audio Options").empty()) << "the profiler runs over the open sheet" << ui.WindowList();
    // The rate is the engine's before the profiler measures it.
    EXPECT_TRUE(Listed(aud, "37800")) << ReadFileBytes(aud);
    ASSERT_TRUE(ui.KeyNoWait("y")) << ui.Error();
    // Done, the profiler's window waits to be closed.
    ASSERT_TRUE(ui.WaitWindow("All audio inputs are done.")) << ui.Error() << ui.WindowList();
    const UiWindow close = ui.WaitWindow("Close");
    ASSERT_TRUE(close && ui.ClickIn(close, close.width / 2, close.height / 2)) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.WaitFor("the profiler's log complete",
                           [&] { return ReadFileBytes(log).find("Profiling is complete.") != std::string::npos; }))
        << ReadFileBytes(log);
    ASSERT_TRUE(ui.WaitWindow("Sampling &rate:")) << ui.Error() << ui.WindowList();
    EXPECT_FALSE(ui.FindWindows("Audio Options").empty()) << ui.WindowList();
    EXPECT_TRUE(ui.FindWindows(profiler).empty()) << ui.WindowList();
    EXPECT_EQ(talvotest::TrimEnd(talvotest::ToolOutput("crudini --get '" + aud + "' Wave DefaultSampleRate")), "37800");

    ASSERT_TRUE(ui.Key("alt+r End shift+Home BackSpace")) << ui.Error();
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Audio Options")) << ui.Error() << ui.WindowList();
    EXPECT_TRUE(Listed(aud, "37800")) << ReadFileBytes(aud);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The profiler's window, done, closes with Return as with its button: the log box that has the
// focus leaves the key to the window's default button.
TEST_F(AudioOptionsUi, TheFinishedProfilersWindowClosesWithReturn) {
    const char* const profiler = "Wave Profiler (Kernel Streaming)";
    FreshSession session;
    UiSession& ui = session.ui;
    const std::string log = session.home.file("WaveProf.Txt");
    ASSERT_TRUE(session.Start()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("oa")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Wave Pro&filer")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+f")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow(profiler)) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.KeyNoWait("y")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("All audio inputs are done.")) << ui.Error() << ui.WindowList();
    // The window waits in a loop of its own, which answers no idle question.
    ASSERT_TRUE(ui.KeyNoWait("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the profiler's log complete",
                           [&] { return ReadFileBytes(log).find("Profiling is complete.") != std::string::npos; }))
        << ReadFileBytes(log) << ui.WindowList();
    ASSERT_TRUE(ui.WaitFor("the profiler's window gone", [&] { return ui.FindWindows(profiler).empty(); }))
        << ui.WindowList();
    // The sheet the profiler was started from opens again.
    ASSERT_TRUE(ui.WaitWindow("Sampling &rate:")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Audio Options")) << ui.Error() << ui.WindowList();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The 44100 Hz lines of every device's profile in the settings file, "[section] key = value" each.
std::string ProfileLines(const std::string& aud) {
    std::istringstream lines(talvotest::ToolOutput("crudini --get --format=lines '" + aud + "'"));
    std::string found;
    for (std::string line; std::getline(lines, line);)
        if (line.find("WDM.DMA.44100 = ") != std::string::npos) found += line + "\n";
    return found;
}

// Opens Options > Audio and turns to the Device Profiles page.
void OpenProfilesPage(UiSession& ui) {
    auto shown = [&](const char* label) { return !ui.FindWindows(label).empty(); };
    ASSERT_TRUE(ui.OpenMenu("oa")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Audio Options")) << ui.Error() << ui.WindowList();
    // The sheet opens on the page it was left at.
    for (int page = 0; page < 4; ++page) {
        ASSERT_TRUE(ui.WaitFor("a page shown", [&] {
            return shown("Sampling &rate:") || shown("Dri&ver model:") || shown("&Output drivers:") ||
                   shown("Sample &packing:");
        })) << ui.WindowList();
        if (shown("Sample &packing:")) break;
        ASSERT_TRUE(ui.Key("ctrl+Next")) << ui.Error();
    }
    ASSERT_TRUE(ui.WaitWindow("Sample &packing:")) << ui.Error() << ui.WindowList();
}

// Device profiles: what is typed stays with the page while another device is shown and back, and
// reaches the settings file only through OK; after Cancel a later OK stores nothing of it.
TEST_F(AudioOptionsUi, DeviceProfileEditsReachTheSettingsOnlyThroughOk) {
    FreshSession session;
    UiSession& ui = session.ui;
    const std::string& aud = session.aud;
    ASSERT_TRUE(session.Start()) << ui.Error();
    auto shown = [&](const char* label) { return !ui.FindWindows(label).empty(); };
    auto openProfiles = [&] { ASSERT_NO_FATAL_FAILURE(OpenProfilesPage(ui)); };
    // The shown device's 16-bit stereo size at 44100 Hz: the first of the third row of sizes,
    // nine tab stops after the device box.
    auto type4410016 = [&](const std::string& value) {
        ASSERT_TRUE(ui.Key("alt+d Tab Tab Tab Tab Tab Tab Tab Tab Tab End shift+Home BackSpace")) << ui.Error();
        ASSERT_TRUE(ui.Type(value)) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow(value)) << ui.Error() << ui.WindowList();
    };
    const std::string before = ReadFileBytes(aud);

    openProfiles();
    type4410016("1234");
    ASSERT_TRUE(ui.Key("alt+d Down")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the other device shown", [&] { return !shown("1234"); })) << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+d Up")) << ui.Error();
    EXPECT_TRUE(ui.WaitWindow("1234")) << "the edit was lost with the device switch" << ui.WindowList();
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Audio Options")) << ui.Error();
    EXPECT_EQ(ReadFileBytes(aud), before);

    openProfiles();
    EXPECT_FALSE(shown("1234")) << "Cancel kept the edit" << ui.WindowList();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Audio Options")) << ui.Error() << ui.WindowList();
    ASSERT_NE(ProfileLines(aud), "") << ReadFileBytes(aud);
    EXPECT_EQ(ProfileLines(aud).find("1234"), std::string::npos) << ProfileLines(aud);

    openProfiles();
    type4410016("1234");
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Audio Options")) << ui.Error() << ui.WindowList();
    EXPECT_NE(ProfileLines(aud).find("] WDM.DMA.44100 = 1234 4096 4096 4096"), std::string::npos) << ProfileLines(aud);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Once the sheet has closed: whether it said the change waits for the next start (then answered).
void CloseSheet(UiSession& ui, bool told) {
    const std::string message = "Some of the changes take effect the next time the program starts.";
    ASSERT_TRUE(ui.WaitNoWindow("Audio Options")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(!ui.FindWindows(message).empty(), told) << ui.WindowList();
    if (told) {
        ASSERT_TRUE(ui.Key("Return")) << ui.Error();
        ASSERT_TRUE(ui.WaitNoWindow(message)) << ui.Error();
    }
}

// A device's "Interleave" is 1 (interleaved) or 2; any other stored value is shown as not
// interleaved and written back as 2 through OK, which counts as a change the next start takes up.
TEST_F(AudioOptionsUi, TheShownDevicesInterleaveIsWrittenBackAsOneOrTwo) {
    const struct {
        const char* stored;
        const char* after;
        bool told;     // the next-start message shown
        bool refused;  // the devices would not open in that format at the start
    } cases[] = {{"3", "2", true, true}, {"1", "1", false, false}, {"2", "2", false, false}};
    const char* devices[] = {"Virtual Wave Out (0 in, 1 out)", "Virtual Wave In (1 in, 0 out)"};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("Interleave=") + c.stored);
        FreshSession session;
        UiSession& ui = session.ui;
        {
            std::ofstream aud(session.aud);
            aud << "[Wave]\nProfiledMME=1\nProfiledKS=1\n";
            for (const char* d : devices) aud << "[" << d << "]\nInterleave=" << c.stored << "\n";
        }
        if (c.refused) {
            // Kept in use (Cancel), so that the page shows them.
            const std::string question = "These audio devices do not accept the chosen format. Stop using them?";
            talvotest::WriteOneNoteSong(session.song);
            ASSERT_TRUE(ui.Start("Audio Format")) << ui.Error() << ui.WindowList();
            ASSERT_TRUE(ui.WaitWindow(question)) << ui.Error() << ui.WindowList();
            ASSERT_TRUE(ui.KeyNoWait("Escape")) << ui.Error();
            ASSERT_TRUE(ui.WaitMain("rates-song")) << ui.Error() << ui.WindowList();
        } else {
            ASSERT_TRUE(session.Start()) << ui.Error() << ui.WindowList();
        }
        ASSERT_NO_FATAL_FAILURE(OpenProfilesPage(ui));
        std::string device;
        for (const char* d : devices)
            for (const talvotest::UiWindow& w : ui.FindWindows(d))
                if (w.name == d) device = d;
        ASSERT_NE(device, "") << ui.WindowList();
        ASSERT_TRUE(ui.Key("Return")) << ui.Error();
        ASSERT_NO_FATAL_FAILURE(CloseSheet(ui, c.told));
        EXPECT_EQ(talvotest::TrimEnd(talvotest::ToolOutput("crudini --get '" + session.aud + "' '" + device + "' Interleave")),
                  c.after)
            << ReadFileBytes(session.aud);
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
}

// The driver model: what the page shows for the stored "Core", and what OK and Cancel leave in the
// settings store and the engine's file. A new model only takes effect at the next start, so OK
// says so; a move to kernel streaming has it profiled again.
TEST_F(AudioOptionsUi, TheDriverModelIsStoredForTheNextStart) {
    const struct {
        const char* what;
        unsigned stored;     // "Core" before the start
        const char* shown;   // the model the page opens with
        const char* keys;    // on the page
        const char* close;   // OK or Cancel
        const char* chosen;  // the model shown before closing
        long long after;     // "Core" afterwards
        bool told;           // the next-start message shown
        const char* profiledKs;
    } cases[] = {
        {"a stored 0 is kernel streaming", 0, "WDM/KS", "", "Return", "WDM/KS", 2000, false, "1"},
        {"an unknown model is kernel streaming", 1234, "WDM/KS", "", "Return", "WDM/KS", 2000, false, "1"},
        {"kernel streaming to the JACK-backed model", 2000, "WDM/KS", "alt+v Down", "Return", "ASIO", 666, true, "1"},
        {"the older model to kernel streaming", 32, "MME (32-bit)", "alt+v Home", "Return", "WDM/KS", 2000, true, "0"},
        {"a model chosen, then Cancel", 2000, "WDM/KS", "alt+v Down", "Escape", "ASIO", 2000, false, "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FreshSession session;
        UiSession& ui = session.ui;
        const std::string store = session.home.file("HKEY_CURRENT_USER.registry");
        StoreDriverModel(store, c.stored);
        std::ofstream(session.aud) << "[Wave]\nProfiledMME=1\nProfiledKS=1\n";
        ASSERT_TRUE(session.Start()) << ui.Error();
        const std::string before = ReadFileBytes(session.aud);
        ASSERT_TRUE(ui.OpenMenu("oa")) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Sampling &rate:")) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.Key("ctrl+Next")) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Dri&ver model:")) << ui.Error() << ui.WindowList();
        // The model box's text is its choice (the sheet's caption names the running model).
        auto showing = [&](const std::string& model) {
            for (const talvotest::UiWindow& w : ui.FindWindows(model))
                if (w.name == model) return true;
            return false;
        };
        EXPECT_TRUE(showing(c.shown)) << ui.WindowList();
        if (*c.keys) {
            ASSERT_TRUE(ui.Key(c.keys)) << ui.Error();
        }
        EXPECT_TRUE(showing(c.chosen)) << ui.WindowList();
        ASSERT_TRUE(ui.Key(c.close)) << ui.Error();
        ASSERT_NO_FATAL_FAILURE(CloseSheet(ui, c.told));
        EXPECT_EQ(StoreDword(ReadFileBytes(store), "Core"), c.after) << ReadFileBytes(store);
        EXPECT_EQ(talvotest::TrimEnd(talvotest::ToolOutput("crudini --get '" + session.aud + "' Wave ProfiledKS")), c.profiledKs)
            << ReadFileBytes(session.aud);
        if (std::string(c.close) == "Escape") {
            EXPECT_EQ(ReadFileBytes(session.aud), before);
        }
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
}

// The JACK-backed model chosen on the Advanced page is taken up at the next start: playing then
// goes through the model's JACK driver, whose ports the server lists while the song plays.
TEST_F(AudioOptionsUi, TheJackBackedModelChosenPlaysThroughJackAfterTheRestart) {
    TALVO_REQUIRE_COMMAND("jackd");
    TALVO_REQUIRE_COMMAND("jack_lsp");
    talvotest::TempDir home;
    const std::string song = home.file("jack-song.mid"), store = home.file("HKEY_CURRENT_USER.registry");
    talvotest::WriteEightSecondSong(song);
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start() && ui.WaitWindow("jack-song")) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("oa")) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Sampling &rate:")) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.Key("ctrl+Next")) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Dri&ver model:")) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.Key("alt+v Down")) << ui.Error();
        ASSERT_TRUE(ui.Key("Return")) << ui.Error();
        ASSERT_NO_FATAL_FAILURE(CloseSheet(ui, true));
        EXPECT_EQ(StoreDword(ReadFileBytes(store), "Core"), 666) << ReadFileBytes(store);
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }

    talvotest::JackServer server;
    ASSERT_TRUE(server.Start()) << "jackd -d dummy did not start";
    const std::string ports = "jack_lsp 2>/dev/null";
    const std::string before = talvotest::ToolOutput(ports);
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("JACK_DEFAULT_SERVER", server.Name());
    // The server runs at 48 kHz: the engine takes the driver's format and says so as it opens.
    ASSERT_TRUE(ui.Start("Error")) << ui.Error() << ui.Stderr();
    ASSERT_TRUE(ui.WaitWindow("The driver's own format is used instead: 48000 Hz, 24 bits.")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.KeyNoWait("Return") && ui.WaitNoWindow("The driver's own format is used instead") && ui.WaitMain("Talvo") &&
                ui.WaitWindow("jack-song"))
        << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();
    std::string listed;
    EXPECT_TRUE(ui.WaitFor("the program's JACK ports", [&] {
        listed = talvotest::ToolOutput(ports);
        return listed != before && listed.find("out_1") != std::string::npos;
    })) << listed << ui.WindowList() << ui.Stderr();
    // Stopped again (Transport > Play once more), and the program ends.
    ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    server.Stop();
}

// Which rows of a drivers list are drawn selected (filled with another colour than the list's
// white) at a column right of every name; the row height is taken from the first row, which must
// be selected on the first look (*rowHeight 0).
std::vector<bool> SelectedRows(UiSession& ui, const talvotest::UiWindow& list, int rows, int* rowHeight) {
    const talvotest::UiScreenshot shot = ui.Screenshot(list.x, list.y, list.width, list.height);
    const int x = list.x + list.width - 24, top = list.y + 1;  // inside the list's 1-pixel border
    auto filled = [&](int y) { return (shot.At(x, y) & 0xFFFFFF) != 0xFFFFFF; };
    if (*rowHeight == 0) {
        // The first row's fill, up to the next row's focus rectangle or white.
        int y = top;
        while (y < list.y + list.height && filled(y) && shot.At(x, y) == shot.At(x, top)) ++y;
        *rowHeight = y - top;
    }
    std::vector<bool> selected;
    for (int i = 0; i < rows && *rowHeight > 0; ++i) selected.push_back(filled(top + i * *rowHeight + *rowHeight / 2));
    return selected;
}

// Which rows of a drivers list are written in the gray of a driver that cannot be taken now: ink
// of that colour and none of the window text's inside the row's edge (where the focus rectangle
// is dotted).
std::vector<bool> GrayRows(UiSession& ui, const talvotest::UiWindow& list, int rows, int rowHeight) {
    const talvotest::UiScreenshot shot = ui.Screenshot(list.x, list.y, list.width, list.height);
    const uint32_t gray = GetSysColor(COLOR_GRAYTEXT) & 0xFFFFFF, text = GetSysColor(COLOR_WINDOWTEXT) & 0xFFFFFF;
    std::vector<bool> grayed;
    for (int i = 0; i < rows; ++i) {
        bool anyGray = false, anyText = false;
        for (int y = list.y + 1 + i * rowHeight + 1; y < list.y + 1 + (i + 1) * rowHeight - 1; ++y)
            for (int x = list.x + 4; x < list.x + list.width - 24; ++x) {
                const uint32_t c = shot.At(x, y) & 0xFFFFFF;
                anyGray = anyGray || c == gray;
                anyText = anyText || c == text;
            }
        grayed.push_back(anyGray && !anyText);
    }
    return grayed;
}

// The drivers under the JACK-backed model with two more installed (simulated, as an installer
// leaves them in the registry store), a stereo input and output each: every device in use must
// belong to one driver, so while "Desk A"'s input or output is on, "Desk B"'s cannot be switched
// on, and is written in gray. A switch reaches the engine as it is made (the page opened again
// shows what the engine holds); OK keeps it, Cancel puts back what the page found.
TEST_F(AudioOptionsUi, AnUnavailableDriverStaysOffAndCancelPutsTheListsBack) {
    using Rows = std::vector<bool>;
    const struct {
        const char* what;
        const char* keys;   // on the Drivers page
        const char* close;  // OK or Cancel
        Rows in, out;       // shown selected before closing: Desk A's, Desk B's
        Rows grayIn, grayOut;  // shown gray then
        Rows inAfter, outAfter;  // shown when the sheet is opened again
        bool told;               // the next-start message shown
    } cases[] = {
        {"Desk B's output, while Desk A is in use", "alt+o End space", "Return", {true, false}, {true, false},
         {false, true}, {false, true}, {true, false}, {true, false}, false},
        {"Desk B's input, while Desk A is in use", "alt+i End space", "Return", {true, false}, {true, false},
         {false, true}, {false, true}, {true, false}, {true, false}, false},
        // Now Desk A's are the ones that cannot be taken.
        {"Desk A off, then Desk B's output taken", "alt+i Home space alt+o Home space End space", "Return",
         {false, false}, {false, true}, {true, false}, {true, false}, {false, false}, {false, true}, true},
        // Desk A's devices go back on only once Desk B's is off again.
        {"the same, then Cancel", "alt+i Home space alt+o Home space End space", "Escape", {false, false},
         {false, true}, {true, false}, {true, false}, {true, false}, {true, false}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FreshSession session;
        UiSession& ui = session.ui;
        StoreDriverModel(session.home.file("HKEY_CURRENT_USER.registry"), 666);
        std::ofstream machine(session.home.file("HKEY_LOCAL_MACHINE.registry"));
        machine << "talvo-registry 1\nkey\nkey \"SOFTWARE\"\nkey \"SOFTWARE\" \"ASIO\"\n";
        for (const char* desk : {"Desk A", "Desk B"})
            machine << "key \"SOFTWARE\" \"ASIO\" \"" << desk << "\"\n  \"Kind\" sz \"simulated\"\n"
                    << "  \"Inputs\" dword 0x00000002\n  \"Outputs\" dword 0x00000002\n";
        machine.close();
        std::ofstream(session.aud) << "[Wave]\nProfiledMME=1\nProfiledKS=1\n";
        ASSERT_TRUE(session.Start()) << ui.Error();
        // The sheet opens on the page it was left at.
        talvotest::UiWindow inputs, outputs;
        auto openDrivers = [&] {
            ASSERT_TRUE(ui.OpenMenu("oa")) << ui.Error();
            ASSERT_TRUE(ui.WaitWindow("Audio Options")) << ui.Error() << ui.WindowList();
            if (ui.FindWindows("&Output drivers:").empty()) {
                ASSERT_TRUE(ui.WaitWindow("Sampling &rate:")) << ui.Error() << ui.WindowList();
                ASSERT_TRUE(ui.Key("ctrl+Next ctrl+Next")) << ui.Error();
            }
            ASSERT_TRUE(ui.WaitWindow("&Output drivers:")) << ui.Error() << ui.WindowList();
            ASSERT_TRUE(ui.WaitFor("both lists filled", [&] {
                for (const talvotest::UiWindow& w : ui.FindWindows("")) {
                    const std::string items = ui.WindowItems(w.id);
                    if (items == "1: Desk A In 1\n2: Desk B In 1\n") inputs = w;
                    if (items == "1: Desk A Out 1\n2: Desk B Out 1\n") outputs = w;
                }
                return inputs.id != 0 && outputs.id != 0;
            })) << ui.WindowList();
        };
        int height = 0;
        ASSERT_NO_FATAL_FAILURE(openDrivers());
        // Desk A's devices are in use at the start.
        ASSERT_EQ(SelectedRows(ui, inputs, 2, &height), Rows({true, false}));
        ASSERT_GT(height, 4);
        ASSERT_EQ(SelectedRows(ui, outputs, 2, &height), Rows({true, false}));
        EXPECT_EQ(GrayRows(ui, inputs, 2, height), Rows({false, true}));
        EXPECT_EQ(GrayRows(ui, outputs, 2, height), Rows({false, true}));
        ASSERT_TRUE(ui.Key(c.keys)) << ui.Error();
        EXPECT_EQ(SelectedRows(ui, inputs, 2, &height), c.in);
        EXPECT_EQ(SelectedRows(ui, outputs, 2, &height), c.out);
        EXPECT_EQ(GrayRows(ui, inputs, 2, height), c.grayIn);
        EXPECT_EQ(GrayRows(ui, outputs, 2, height), c.grayOut);
        ASSERT_TRUE(ui.Key(c.close)) << ui.Error();
        ASSERT_NO_FATAL_FAILURE(CloseSheet(ui, c.told));
        // The engine takes the devices without a word, and OK writes them as its driver map.
        for (const char* problem : {"could not open the audio devices", "some audio devices may not be available",
                                    "The engine runs without audio devices"})
            EXPECT_TRUE(ui.FindWindows(problem).empty()) << ui.WindowList();
        if (std::string(c.close) == "Return") {
            const std::string map = talvotest::ToolOutput("crudini --get --format=ini '" + session.aud + "' DriverMap.ASIO");
            const auto use = [&](const char* key, bool on) {
                return map.find(std::string(key) + " = " + (on ? "1" : "0")) != std::string::npos;
            };
            EXPECT_TRUE(use("UseWaveIn1", c.inAfter[0]) && use("UseWaveIn2", c.inAfter[1]) && use("UseWaveOut1", c.outAfter[0]) &&
                        use("UseWaveOut2", c.outAfter[1]))
                << map << ReadFileBytes(session.aud);
        }
        ASSERT_NO_FATAL_FAILURE(openDrivers());
        EXPECT_EQ(SelectedRows(ui, inputs, 2, &height), c.inAfter);
        EXPECT_EQ(SelectedRows(ui, outputs, 2, &height), c.outAfter);
        ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("Audio Options")) << ui.Error();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
}

// The text of the label right of another on the shown page (on its line), or empty.
std::string TextRightOf(UiSession& ui, const std::string& label) {
    const talvotest::UiWindow left = ui.WaitWindow(label);
    if (!left) return "";
    for (const talvotest::UiWindow& w : ui.FindWindows(""))
        if (w.id != left.id && std::abs(w.y - left.y) <= 2 && w.x >= left.x + left.width) return w.name;
    return "";
}

// The engine's settings with the virtual output's DMA block 256 samples at 44.1 and 96 kHz.
void WriteBlocksOf256(const std::string& aud, int ioBufferKb) {
    std::ofstream(aud) << "[Wave]\nProfiledMME=1\nProfiledKS=1\n[Aud]\nDiskBufSize=" << ioBufferKb
                       << "\n[Virtual Wave Out (0 in, 1 out)]\nWDM.DMA.44100=256 256 256 256\nWDM.DMA.96000=256 256 256 256\n";
}

// Home, then the slider's Right key n times: position n.
std::string SliderTo(int n) {
    std::string keys = "Home";
    for (int i = 0; i < n; ++i) keys += " Right";
    return keys;
}

// The General page's latency slider over the virtual output, whose profile gives a DMA block of
// 256 samples: its start, middle and end are the latency range's minimum (1 ms), the minimum +
// 100 ms and the maximum (350 ms, or what the I/O buffer holds at the rate), stored through OK;
// the time per buffer is the latency's samples rounded down to whole blocks, never below one
// (worked by hand). At 96 kHz with a 19 KB I/O buffer the maximum is the minimum + 100 ms
// exactly: the slider's upper half has no width and ends at that maximum.
TEST_F(AudioOptionsUi, TheLatencySliderSpansTheRangeInWholeDmaBlocks) {
    const struct {
        const char* what;
        const char* rate;  // typed in the rate box; null: 44100 as stored
        int ioBufferKb;    // [Aud] DiskBufSize
        int position;      // 200: End
        const char* perBuffer;
        const char* stored;  // LatencyMsec
    } cases[] = {
        // 44 samples, less than one block.
        {"position 0", nullptr, 128, 0, "5.8 msec", "1"},
        // 101 ms: 4454 samples, 17 blocks.
        {"position 100", nullptr, 128, 100, "98.7 msec", "101"},
        // 350 ms: 15435 samples, 60 blocks.
        {"position 200", nullptr, 128, 200, "348.3 msec", "350"},
        // 101 ms at 96 kHz: 9696 samples, 37 blocks.
        {"maximum = minimum + 100, position 200", "96000", 19, 200, "98.7 msec", "101"},
        {"maximum = minimum + 100, position 150", "96000", 19, 150, "98.7 msec", "101"},
        // 1 ms at 96 kHz: 96 samples, one block.
        {"maximum = minimum + 100, position 0", "96000", 19, 0, "2.7 msec", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FreshSession session;
        UiSession& ui = session.ui;
        WriteBlocksOf256(session.aud, c.ioBufferKb);
        ASSERT_TRUE(session.Start()) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("oa")) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Sampling &rate:")) << ui.Error() << ui.WindowList();
        if (c.rate) {
            ASSERT_TRUE(ui.Key("alt+r End shift+Home BackSpace") && ui.Type(c.rate)) << ui.Error();
        }
        ASSERT_TRUE(ui.Key("alt+l " + (c.position == 200 ? std::string("End") : SliderTo(c.position)))) << ui.Error();
        EXPECT_TRUE(ui.WaitFor("the time per buffer shown", [&] { return TextRightOf(ui, "Per buffer:") == c.perBuffer; }))
            << TextRightOf(ui, "Per buffer:");
        ASSERT_TRUE(ui.Key("Return")) << ui.Error();
        ASSERT_TRUE(ui.WaitNoWindow("Audio Options")) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        EXPECT_EQ(talvotest::TrimEnd(talvotest::ToolOutput("crudini --get '" + session.aud + "' Wave LatencyMsec")), c.stored)
            << ReadFileBytes(session.aud);
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
}

// The slider dragged by its thumb to 10 ms: 441 samples at 44.1 kHz, one DMA block of 256, which
// is 5.8 ms. The thumb's places come from the slider's layout: its ends 8 pixels in from the
// window's, less half the thumb (half its length across the bar, plus one) at each end.
TEST_F(AudioOptionsUi, TheLatencySliderDraggedTo10MsShowsOneDmaBlock) {
    FreshSession session;
    UiSession& ui = session.ui;
    WriteBlocksOf256(session.aud, 128);
    ASSERT_TRUE(session.Start()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("oa")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Sampling &rate:")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+l Home")) << ui.Error();
    const talvotest::UiWindow label = ui.WaitWindow("&Latency:");
    talvotest::UiWindow slider;
    for (const talvotest::UiWindow& w : ui.FindWindows(""))
        if (w.name.empty() && w.width > 100 && w.x > label.x + label.width &&
            std::abs(w.y + w.height / 2 - (label.y + label.height / 2)) < 10)
            slider = w;
    ASSERT_NE(slider.id, 0u) << ui.WindowList();
    const int thumbLength = std::min(20, std::max(4, slider.height - 4)), thumbWidth = thumbLength / 2 + 1;
    const int start = 8 + thumbWidth / 2, end = slider.width - 8 - (thumbWidth - thumbWidth / 2), span = end - start;
    ASSERT_GT(span, 100);
    // The first pixel the slider reads as position 9 (1 ms + 9), rounded as it rounds.
    int at = 0;
    while (at <= span && (at * 200 + span / 2) / span < 9) ++at;
    ASSERT_EQ((at * 200 + span / 2) / span, 9) << "no pixel of the slider is position 9";
    const int y = slider.y + slider.height / 2 - 1;
    // The pointer over the thumb first, so that the press is the thumb's.
    ASSERT_TRUE(ui.MouseMove(slider.x + start, y) && ui.MouseDown(slider.x + start, y) &&
                ui.MouseMove(slider.x + start + at / 2, y) && ui.MouseMove(slider.x + start + at, y) && ui.MouseUp())
        << ui.Error();
    EXPECT_TRUE(ui.WaitFor("one block per buffer shown", [&] { return TextRightOf(ui, "Per buffer:") == "5.8 msec"; }))
        << TextRightOf(ui, "Per buffer:");
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Audio Options")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(talvotest::TrimEnd(talvotest::ToolOutput("crudini --get '" + session.aud + "' Wave LatencyMsec")), "10")
        << ReadFileBytes(session.aud);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
