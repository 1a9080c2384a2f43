// The Control Surfaces dialog used as a user uses it, in the program with the scripted test
// surface installed: two surfaces of the class added from Options, listed as "Test Surface" and
// "Test Surface - 2", the list file holding both records (read back with od), each surface loading
// its own state after a restart, and a note played into the virtual input reaching both.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/RegistrySeed.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"

namespace {

using talvotest::UiSession;

// Reads the whole file again on each call, so a polling check sees what the running program has
// added since. A file that cannot be opened gives an empty string, which a search treats as text
// not there yet.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Searches the whole tree under home, so the test does not depend on which subfolder the program
// picks. The first match wins, and an empty string means no such file was found.
std::string FindListFile(const std::string& home) {
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(home, ec))
        if (e.path().filename() == "ControlSurfaces.dat") return e.path().string();
    return {};
}

// The settings folder the test's registry store lives in, for the scope.
class CHomeStore {
public:
    explicit CHomeStore(const std::string& home) {
        if (const char* was = std::getenv("TALVO_HOME")) m_was = was;
        // The registry seeding runs in the test's own process, so that process's environment has
        // to point at the temporary home while it happens.
        setenv("TALVO_HOME", home.c_str(), 1);
    }
    ~CHomeStore() { setenv("TALVO_HOME", m_was.c_str(), 1); }

private:
    std::string m_was;
};

// Only prepares the session: the caller still has to call Start, and the environment is set before
// that so the program sees it. Both runs pass the same home, which is how the second finds what
// the first saved.
std::unique_ptr<UiSession> StartProgram(const talvotest::TempDir& home, const std::string& log,
                                        const std::string& arrivals) {
    auto ui = std::make_unique<UiSession>(TALVO_APP_PROGRAM, home.path(), std::vector<std::string>{});
    ui->SetEnvironment("TALVO_TEST_SURFACE_LOG", log);
    ui->SetEnvironment("TALVO_TEST_SURFACE_SCRIPT", home.file("script.txt"));
    ui->SetEnvironment("TALVO_MIDI_ARRIVALS", arrivals);
    ui->SetDeadline(20000);
    return ui;
}

TEST(ControlSurfacesUi, TwoSurfacesOfOneClassAreAddedListedSavedAndReloadedWithTheirOwnState) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("od");
    talvotest::TempDir home;
    {
        // The scope closes before the program starts, so the redirected variable covers the
        // seeding alone.
        CHomeStore store(home.path());
        ASSERT_TRUE(talvotest::SeedRegistry(std::string(TALVO_TEST_DATA) + "/plugins/scripted_surface.txt",
                                            {{"SURFACE", TALVO_SCRIPTED_SURFACE}}));
    }
    // The answer to the first of these requests is looked for in the log after the first run.
    std::ofstream(home.file("script.txt")) << "ask transport\nask mixer\n";
    std::ofstream(home.file("REDOZO.INI")) << "[MIDI Input Devices]\n0=Virtual MIDI In 2\nMaxInPort=0\n";
    const std::string log = home.file("surface.log"), arrivals = home.file("midi-arrivals.txt");
    // Creates the file empty, so nothing arrives until the test appends a line to it in the second
    // run.
    std::ofstream(arrivals).flush();
    {
        auto ui = StartProgram(home, log, arrivals);
        ASSERT_TRUE(ui->Start() && ui->WaitTopWindow("Quick Start") && ui->Key("Escape") &&
                    ui->WaitNoTopWindow("Quick Start"))
            << ui->Error() << ui->WindowList();
        ASSERT_TRUE(ui->OpenMenu("os") && ui->WaitTopWindow("Control Surfaces")) << ui->Error() << ui->WindowList();
        // Return accepts the settings as the dialog offers them, so both surfaces end up on the
        // same input and differ only in the listed name.
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(ui->Key("alt+a") && ui->WaitTopWindow("Surface Settings") &&
                        ui->Key("Return") && ui->WaitNoTopWindow("Surface Settings"))
                << ui->Error() << ui->WindowList();
        std::string rows;
        EXPECT_TRUE(ui->WaitFor("both surfaces listed", [&] {
            const talvotest::UiWindow list = ui->WaitWindow("Surface List");
            rows = list ? ui->WindowItems(list.id) : std::string();
            return rows.find("Test Surface\tVirtual MIDI In 2\t") != std::string::npos &&
                   rows.find("Test Surface - 2\tVirtual MIDI In 2\t") != std::string::npos;
        })) << rows;
        if (const char* folder = std::getenv("TALVO_TEST_SHOTS")) ui->SaveScreenshot(std::string(folder) + "/control-surfaces.png");
        // Edit on the second row: confirmed as it is, nothing reloads; with the output set to
        // none, the surface is made again on its new ports with the state it had.
        const talvotest::UiWindow rowsWindow = ui->WaitWindow("Surface List");
        ASSERT_TRUE(rowsWindow && ui->ClickIn(rowsWindow, 40, 41)) << ui->Error();
        // Marks where the log ends now. Both edits below are judged only on text after this point,
        // so the attaches from adding the surfaces cannot satisfy or spoil the checks.
        const size_t before = Slurp(log).size();
        ASSERT_TRUE(ui->Key("alt+e") && ui->WaitTopWindow("Surface Settings") && ui->Key("Return") &&
                    ui->WaitNoTopWindow("Surface Settings"))
            << ui->Error() << ui->WindowList();
        EXPECT_EQ(Slurp(log).substr(before).find("detach"), std::string::npos) << Slurp(log);
        ASSERT_TRUE(ui->Key("alt+e") && ui->WaitTopWindow("Surface Settings") && ui->Key("alt+o") && ui->Key("Home") &&
                    ui->Key("Return") && ui->WaitNoTopWindow("Surface Settings"))
            << ui->Error() << ui->WindowList();
        EXPECT_TRUE(ui->WaitFor("the second surface on no output", [&] {
            rows = ui->WindowItems(ui->WaitWindow("Surface List").id);
            return rows.find("Test Surface - 2\tVirtual MIDI In 2\tNone") != std::string::npos;
        })) << rows;
        const std::string edited = Slurp(log).substr(before);
        // The two lines must be adjacent and in this order: the old surface lets go before its
        // replacement attaches. The replacement logs as "new" until its state is loaded, which the
        // next check looks for.
        EXPECT_NE(edited.find("[surface 2] detach\n[new] attach"), std::string::npos) << edited;
        EXPECT_NE(edited.find("[surface 2] load"), std::string::npos) << edited;
        ASSERT_TRUE(ui->Key("Escape") && ui->WaitNoTopWindow("Control Surfaces")) << ui->Error();
        // The list file is read only after the program has ended.
        EXPECT_EQ(ui->Quit(), 0) << ui->Error();
    }
    const std::string list = FindListFile(home.path());
    ASSERT_FALSE(list.empty());
    // The count, then the first record's end (its bytes 44 to 51), which is where the second
    // record starts: its class id repeats the first's.
    const std::string bytes = Slurp(list);
    EXPECT_EQ("2", talvotest::RunTool("od -A n -t u4 -N 4 '" + list + "' | tr -d ' \\n'").out);
    // Records start at byte 4, after the count, so bytes 44 to 51 of the first record are file
    // bytes 48 to 55.
    const std::string end = talvotest::RunTool("od -A n -t u8 -j 48 -N 8 '" + list + "' | tr -d ' \\n'").out;
    ASSERT_FALSE(end.empty());
    const size_t second = std::stoul(end);
    // Equivalent to second + 52 <= size: the second record's fixed part must fit before substr is
    // given an offset that could lie past the end.
    ASSERT_LT(second + 52, bytes.size() + 1);
    EXPECT_EQ(bytes.substr(4, 16), bytes.substr(second, 16));
    // The state follows the 52-byte fixed part, so it starts at 4 + 52 = 56. "surface 1" is 9
    // bytes, which puts the second record at 65 and the end of the file at 65 + 52 + 9 = 126.
    EXPECT_EQ(bytes.substr(56, second - 56), "surface 1");
    EXPECT_EQ(bytes.size(), second + 52 + std::string("surface 2").size());
    const std::string first = Slurp(log);
    EXPECT_NE(first.find("[new] ask transport absent"), std::string::npos) << first;

    // Emptied between the runs, so any load line found below comes from the restarted program.
    std::ofstream(log, std::ios::trunc).flush();
    auto ui = StartProgram(home, log, arrivals);
    ASSERT_TRUE(ui->Start() && ui->WaitTopWindow("Quick Start") && ui->Key("Escape") && ui->WaitNoTopWindow("Quick Start"))
        << ui->Error() << ui->WindowList();
    // Waiting for both loads also makes sure that both surfaces exist before the note is played.
    EXPECT_TRUE(ui->WaitFor("both surfaces loaded", [&] {
        const std::string text = Slurp(log);
        return text.find("[surface 1] load") != std::string::npos && text.find("[surface 2] load") != std::string::npos;
    })) << Slurp(log);
    // Status 90, key 3C and velocity 40 are logged as one packed word with the status in the
    // lowest byte, hence 00403C90. Appending leaves earlier content of the file in place.
    std::ofstream(arrivals, std::ios::app) << "play 1 90 3C 40\n";
    EXPECT_TRUE(ui->WaitFor("the note at both surfaces", [&] {
        const std::string text = Slurp(log);
        return text.find("[surface 1] short 00403C90") != std::string::npos &&
               text.find("[surface 2] short 00403C90") != std::string::npos;
    })) << Slurp(log);
    EXPECT_EQ(ui->Quit(), 0) << ui->Error();
    // Read after Quit, so that the detach made while the program shuts down is in the log.
    const std::string last = Slurp(log);
    EXPECT_NE(last.find("[surface 2] detach"), std::string::npos) << last;
}

}  // namespace
