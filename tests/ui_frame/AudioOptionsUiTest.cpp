// Options > Audio as a user drives it, read back through the engine's settings file (crudini):
// the General page's sampling rate box takes a listed or a typed rate, refuses what is not one
// and keeps the page, and a cleared box takes a custom rate off the list only through OK.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/support/ProjectSaves.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/ui_frame/OneNoteSong.h"

namespace {

using talvotest::UiSession;

using talvotest::ReadFileBytes;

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

// The 44100 Hz lines of every device's profile in the settings file, "[section] key = value" each.
std::string ProfileLines(const std::string& aud) {
    std::istringstream lines(talvotest::ToolOutput("crudini --get --format=lines '" + aud + "'"));
    std::string found;
    for (std::string line; std::getline(lines, line);)
        if (line.find("WDM.DMA.44100 = ") != std::string::npos) found += line + "\n";
    return found;
}

// Device profiles: what is typed stays with the page while another device is shown and back, and
// reaches the settings file only through OK; after Cancel a later OK stores nothing of it.
TEST_F(AudioOptionsUi, DeviceProfileEditsReachTheSettingsOnlyThroughOk) {
    FreshSession session;
    UiSession& ui = session.ui;
    const std::string& aud = session.aud;
    ASSERT_TRUE(session.Start()) << ui.Error();
    auto shown = [&](const char* label) { return !ui.FindWindows(label).empty(); };
    auto openProfiles = [&] {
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
    };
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

}  // namespace
