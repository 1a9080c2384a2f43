// The program started as a user starts it: start-up and shut-down in their order, the resource
// library, the driver model written back, one instance per user, shutdown on a signal, and its
// command line.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/AppRegKey.h"
#include "platform/user/SingleInstance.h"
#include "platform/user/Window.h"
#include "platform/win/Registry.h"
#include "tests/app/AppProgram.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace {

using apptest::ProgramRun;

// The index of each line in the trace, or -1.
long IndexOf(const std::vector<std::string>& trace, const std::string& line) {
    auto it = std::find(trace.begin(), trace.end(), line);
    return it == trace.end() ? -1 : static_cast<long>(it - trace.begin());
}

// Reads a DWORD the program left in the user's product key.
DWORD UserValue(const std::string& home, const char16_t* name, DWORD def) {
    setenv("TALVO_HOME", home.c_str(), 1);
    talvo::RegistryReloadFromDisk();
    CAppRegKey key(nullptr, FALSE);
    return key.ReadDWord(name, def);
}

TEST(Program, StartsHeadlessRunsItsStepsInOrderAndEndsWithStatusZero) {
    talvotest::TempDir home;
    ProgramRun run(home.path(), {"--quit"});
    ASSERT_EQ(run.Wait(), 0) << run.Stderr();
    const auto trace = run.Trace();
    // The order the application object takes, step by step where it has the step.
    const std::vector<std::string> order = {
        "InitApplication InitializeCom done",
        "InitApplication SetIniFile done",
        "InitApplication CheckSingleInstance done",
        "InitApplication SetRegistryKey done",
        "InitApplication SetMixWordBits absent",
        "InitApplication LoadResourceLibrary done",
        "InitApplication CheckDirectShowPresent done",
        "InitApplication CreateHalftonePalette done",
        "InitApplication ShowSplashScreen skipped",
        "StartCore MigrateSettings absent",
        "StartCore InitFirstRunFolders done",
        "StartCore InstallUserDefaults done",
        "StartCore PlugInScan skipped",
        "StartCore Core done",
        // The sequencer engine opens the audio engine in its start.
        "StartCore OpenAudioEngine done",
        "StartCore StartSequencerEngine done",
        "StartCore SetTimeCriticalLatency done",
        "StartCore LoadSoundFontSupport done",
        "InitApplication StartCore done",
        "InitApplication SetHostTransportAndMixer absent",
        "InitApplication CreateDisplayFonts done",
        "InitApplication InstallPropEditServices done",
        "InitApplication LoadFirstOptions done",
        "InitApplication PreInitializeSoftSynths absent",
        "InitApplication RegisterViewFactories absent",
        "InitApplication StartScheduleThread done",
        "InitApplication AllocRecordPreviewBuffers done",
        "InitApplication FrameworkInitApplication done",
        "InitInstance InitializeOle done",
        "InitInstance LoadOptions done",
        "InitInstance AddProjectTemplate done",
        "InitInstance LoadAccelerators done",
        "InitInstance KeyBindings done",
        // The automation server's registry of named identifiers, held for the run.
        "InitInstance CreateNamedGuids done",
        "InitInstance InitializeOfflineMidiFx absent",
        "InitInstance MaskFloatingPointExceptions done",
        "InitInstance LoadFrame done",
        "InitInstance LoadInstrumentDefinitions done",
        "InitInstance ProcessShellCommand done",
        "InitInstance MainWindowPlacement maximised",
        "InitInstance StartupDialogs skipped",
        "InitInstance LoadWindowsMediaRuntime done",
        "InitInstance LoadPresetState absent",
        "ExitInstance FreeWindowsMediaRuntime done",
        "ExitInstance SetEngineSeq done",
        "ExitInstance ShutdownSequencerEngine done",
        "ExitInstance CloseAudioEngine done",
        "ExitInstance DestroyOfflineMidiFx absent",
        "ExitInstance DestroyBitmapCache done",
        "ExitInstance ReleaseNamedGuids done",
        "ExitInstance SavePresetState absent",
        "ExitInstance FrameworkExitInstance done",
    };
    long last = -1;
    for (const std::string& step : order) {
        long at = IndexOf(trace, step);
        ASSERT_GE(at, 0) << "missing: " << step;
        EXPECT_GT(at, last) << "out of order: " << step;
        last = at;
    }
    for (const std::string& l : trace) EXPECT_EQ(l.find(" failed"), std::string::npos) << l;
}

// The first run writes the built-in presets into the user's store: one key per kind under
// "Presets", each value a binary block named by its preset, the names' spaces kept. Read from the
// store's own file, not through the program's registry code.
TEST(Program, TheFirstRunWritesTheBuiltInPresets) {
    talvotest::TempDir home;
    ProgramRun run(home.path(), {"--quit"});
    ASSERT_EQ(run.Wait(), 0) << run.Stderr();
    std::ifstream in(home.file("HKEY_CURRENT_USER.registry"));
    ASSERT_TRUE(in) << "no user store";
    // Per kind (the last quoted word of its key line), the names and the byte counts of its values.
    std::map<std::string, std::vector<std::pair<std::string, size_t>>> kinds;
    std::string line, kind;
    while (std::getline(in, line)) {
        if (line.rfind("key ", 0) == 0) {
            const bool preset = line.find("\"Presets\" \"{") != std::string::npos;
            kind = preset ? line.substr(line.rfind(" \"") + 2, 38) : std::string();
            continue;
        }
        const size_t binary = line.find("\" binary ");
        if (kind.empty() || binary == std::string::npos || line.rfind("  \"", 0) != 0) continue;
        kinds[kind].emplace_back(line.substr(3, binary - 3), (line.size() - binary - 9) / 2);
    }
    const std::map<std::string, std::pair<size_t, size_t>> expected = {
        {"{2C2BD1CF-3912-4B66-89BC-FE80B62D2C1E}", {19, 48}},
        {"{524A209B-26D8-4543-81BB-972B383F9676}", {6, 10}},
        {"{8AFE8625-F695-4465-AFC4-E0908011A5FF}", {3, 18}},
        {"{FD3918AE-AF3D-414B-8701-C9A02623E875}", {9, 136}},
        // The event filter's page and the MIDI input filter: sizes of their own (0), the filter's
        // growing with its name.
        {"{FDEA90C0-FCFC-11CF-953F-00AA00A76449}", {10, 0}},
        {"{6A02509D-9C70-4A08-89DB-9BE1426196A3}", {17, 0}},
    };
    ASSERT_EQ(kinds.size(), expected.size());
    for (const auto& [id, want] : expected) {
        ASSERT_EQ(kinds[id].size(), want.first) << id;
        for (const auto& [name, size] : kinds[id])
            if (want.second) EXPECT_EQ(size, want.second) << id << " " << name;
            else EXPECT_GT(size, 0u) << id << " " << name;
    }
    auto has = [&](const std::string& id, const std::string& name) {
        for (const auto& value : kinds[id])
            if (value.first == name) return true;
        return false;
    };
    EXPECT_TRUE(has("{FD3918AE-AF3D-414B-8701-C9A02623E875}", " [All]"));
    EXPECT_TRUE(has("{FD3918AE-AF3D-414B-8701-C9A02623E875}", " [None]"));
    EXPECT_TRUE(has("{FD3918AE-AF3D-414B-8701-C9A02623E875}", "All - Ignore Mute/Solo"));
    EXPECT_TRUE(has("{2C2BD1CF-3912-4B66-89BC-FE80B62D2C1E}", "Pan Center, Both Channels (-6dB)"));
    EXPECT_TRUE(has("{524A209B-26D8-4543-81BB-972B383F9676}", "Default"));
    EXPECT_TRUE(has("{FDEA90C0-FCFC-11CF-953F-00AA00A76449}", "Text and Lyrics"));
    EXPECT_TRUE(has("{6A02509D-9C70-4A08-89DB-9BE1426196A3}", "Channel 16"));
}

// Without a file the program opens a new, empty project: saving it writes a MIDI file of no notes.
TEST(Program, WithNoFileANewEmptyProjectOpens) {
    talvotest::TempDir home;
    const std::string out = home.file("new.mid");
    ProgramRun run(home.path(), {"--save-as", out, "--quit"});
    ASSERT_EQ(run.Wait(), 0) << run.Stderr();
    const std::string bytes = apptest::ReadFile(out);
    ASSERT_GE(bytes.size(), 14u);
    EXPECT_EQ(bytes.substr(0, 4), "MThd");
    EXPECT_EQ(bytes.find("\x90"), std::string::npos);
}

// A run that ends after its batch and reads and writes no media file never loads the media
// libraries, nor the General MIDI synthesizer's (nor the many they bring): nothing plays. The
// loader's own account of the files it mapped says so, and names the C library, so it is there.
TEST(Program, ABatchRunLoadsNeitherTheMediaNorTheSynthesizerLibraries) {
    talvotest::TempDir home;
    const std::string account = home.file("loaded");
    setenv("LD_DEBUG", "files", 1);
    setenv("LD_DEBUG_OUTPUT", account.c_str(), 1);
    ProgramRun run(home.path(), {"--save-as", home.file("new.mid"), "--quit"});
    unsetenv("LD_DEBUG");
    unsetenv("LD_DEBUG_OUTPUT");
    ASSERT_EQ(run.Wait(), 0) << run.Stderr();
    std::string mapped;
    for (const auto& entry : std::filesystem::directory_iterator(home.path()))
        if (entry.path().filename().string().rfind("loaded.", 0) == 0) mapped += apptest::ReadFile(entry.path().string());
    EXPECT_NE(mapped.find("file=libc.so.6"), std::string::npos);
    for (const char* library : {"libavformat.so", "libavcodec.so", "libavutil.so", "libswscale.so", "libfluidsynth.so"})
        EXPECT_EQ(mapped.find(library), std::string::npos) << library;
}

// With a default template in the user's template folder, a new project is made from it and
// carries the user's name: the MIDI file saved from it has the template's note, and its author
// and copyright texts.
TEST(Program, ANewProjectComesFromTheUsersDefaultTemplate) {
    talvotest::TempDir home;
    const std::string templates = home.file("templates");
    std::filesystem::create_directory(templates);
    const unsigned char smf[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 12,
                                 0, 0x90, 67, 100, 96, 0x80, 67, 0, 0, 0xFF, 0x2F, 0};
    std::ofstream(templates + "/Default.tvt", std::ios::binary).write(reinterpret_cast<const char*>(smf), sizeof smf);
    setenv("TALVO_HOME", home.path().c_str(), 1);
    talvo::RegistryReloadFromDisk();
    {
        CAppRegKey paths(u"UserPaths", TRUE);
        ASSERT_EQ(paths.WriteString(u"TplFolder", std::u16string(templates.begin(), templates.end()).c_str()), ERROR_SUCCESS);
        CAppRegKey user(nullptr, TRUE);
        ASSERT_EQ(user.WriteString(u"User Name", u"Ada Lovelace"), ERROR_SUCCESS);
    }
    const std::string out = home.file("new.mid");
    ProgramRun run(home.path(), {"--save-as", out, "--quit"});
    ASSERT_EQ(run.Wait(), 0) << run.Stderr();
    const std::string bytes = apptest::ReadFile(out);
    EXPECT_NE(bytes.find(std::string("\x90\x43\x64", 3)), std::string::npos);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    EXPECT_NE(bytes.find("Copyright " + std::to_string(local.tm_year + 1900) + " Ada Lovelace"), std::string::npos);
    EXPECT_NE(bytes.find(std::string("\xFF\x01\x0C") + "Ada Lovelace"), std::string::npos);
    EXPECT_GE(IndexOf(run.Trace(), "Command RunNewProjectMacro done"), 0);
}

// A default template that cannot be read: a batch save says so and writes nothing in place of
// the project asked for (the empty project it fell back to is not that).
TEST(Program, ADamagedDefaultTemplateIsNotSavedAsAnEmptyProject) {
    talvotest::TempDir home;
    const std::string templates = home.file("templates");
    std::filesystem::create_directory(templates);
    const unsigned char cut[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 12, 0, 0x90};
    std::ofstream(templates + "/Default.tvt", std::ios::binary).write(reinterpret_cast<const char*>(cut), sizeof cut);
    setenv("TALVO_HOME", home.path().c_str(), 1);
    talvo::RegistryReloadFromDisk();
    {
        CAppRegKey paths(u"UserPaths", TRUE);
        ASSERT_EQ(paths.WriteString(u"TplFolder", std::u16string(templates.begin(), templates.end()).c_str()), ERROR_SUCCESS);
    }
    const std::string out = home.file("new.mid");
    { std::ofstream(out) << "the user's file"; }
    ProgramRun run(home.path(), {"--save-as", out, "--quit"});
    EXPECT_EQ(run.Wait(), 5) << run.Stderr();
    EXPECT_NE(run.Stderr().find("Default.tvt"), std::string::npos) << run.Stderr();
    EXPECT_NE(run.Stderr().find("template could not be read; " + out + " was not saved"), std::string::npos) << run.Stderr();
    EXPECT_EQ(apptest::ReadFile(out), "the user's file");
}

// A --quit run asks nothing: a song whose system-exclusive message becomes a bank sent when it
// plays is converted without the question whether to send it, and the bank is kept.
TEST(Program, AQuitRunDoesNotAskWhetherToSendTheSongsBanks) {
    talvotest::TempDir home;
    const std::string song = home.file("sysex.mid"), out = home.file("out.mid");
    const unsigned char smf[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 18,
                                 0, 0xF0, 3, 0x43, 0x10, 0xF7, 0, 0x90, 60, 100, 96, 0x80, 60, 0, 0, 0xFF, 0x2F, 0};
    { std::ofstream(song, std::ios::binary).write(reinterpret_cast<const char*>(smf), sizeof smf); }
    ProgramRun run(home.path(), {song, "--save-as", out, "--quit"});
    ASSERT_EQ(run.Wait(), 0) << run.Stderr();
    EXPECT_EQ(run.Stderr().find("Send them now?"), std::string::npos) << run.Stderr();
    EXPECT_NE(apptest::ReadFile(out).find(std::string("\xF0\x03\x43\x10\xF7", 5)), std::string::npos);
}

TEST(Program, WithoutTheResourceLibraryItSaysWhichAndEnds) {
    talvotest::TempDir home, bin;
    const std::string program = bin.file("talvoapp");
    std::filesystem::copy_file(TALVO_APP_PROGRAM, program);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    ProgramRun run(home.path(), {"--quit"}, program);
    EXPECT_NE(run.Wait(), 0);
    EXPECT_NE(run.Stderr().find("ZIZIZU14"), std::string::npos) << run.Stderr();
    const auto trace = run.Trace();
    EXPECT_GE(IndexOf(trace, "InitApplication LoadResourceLibrary failed"), 0);
    EXPECT_LT(IndexOf(trace, "InitInstance LoadFrame done"), 0);
}

TEST(Program, DriverModelIsOneOfTheThreeAndWrittenBack) {
    const DWORD cases[][2] = {{0, 2000}, {5, 2000}, {32, 32}, {666, 666}, {2000, 2000}};
    for (const auto& c : cases) {
        talvotest::TempDir home;
        setenv("TALVO_HOME", home.path().c_str(), 1);
        talvo::RegistryReloadFromDisk();
        {
            CAppRegKey key(nullptr, TRUE);
            ASSERT_EQ(key.WriteDWord(u"Core", c[0]), ERROR_SUCCESS);
        }
        ProgramRun run(home.path(), {"--quit"});
        ASSERT_EQ(run.Wait(), 0) << run.Stderr();
        EXPECT_EQ(UserValue(home.path(), u"Core", 12345), c[1]) << "stored " << c[0];
        // Whichever model is stored, the engine opens: with ASIO over the installed drivers,
        // of which only the JACK one is here and has no server, so without a device.
        const char* opened = c[1] == 666 ? "StartCore OpenAudioEngine no device" : "StartCore OpenAudioEngine done";
        EXPECT_GE(IndexOf(run.Trace(), opened), 0) << "stored " << c[0];
    }
}

TEST(Program, MainWindowPlacementOfExactlyFortyFourBytesIsAppliedInsideTheScreen) {
    struct Case {
        size_t size;
        const char* outcome;
    };
    for (const Case& c : {Case{43, "maximised"}, Case{44, "applied"}, Case{45, "maximised"}}) {
        talvotest::TempDir home;
        setenv("TALVO_HOME", home.path().c_str(), 1);
        talvo::RegistryReloadFromDisk();
        {
            // Normal place far right and below the screen, as after a monitor went away.
            const LONG words[11] = {44, 0, 1, -1, -1, -1, -1, 5000, 4000, 5400, 4300};
            std::vector<BYTE> bytes(c.size, 0);
            for (size_t i = 0; i < bytes.size() && i < 44; ++i) bytes[i] = static_cast<BYTE>(static_cast<DWORD>(words[i / 4]) >> (8 * (i % 4)));
            CAppRegKey key(nullptr, TRUE);
            ASSERT_EQ(key.WriteBinary(u"Main Window", bytes.data(), static_cast<DWORD>(bytes.size())), ERROR_SUCCESS);
        }
        ProgramRun run(home.path(), {"--quit"});
        ASSERT_EQ(run.Wait(), 0) << run.Stderr();
        EXPECT_GE(IndexOf(run.Trace(), std::string("InitInstance MainWindowPlacement ") + c.outcome), 0) << c.size;
        if (c.size == 44) {
            // What the frame kept at closing: its normal place moved into the screen, size kept.
            setenv("TALVO_HOME", home.path().c_str(), 1);
            talvo::RegistryReloadFromDisk();
            CAppRegKey key(nullptr, FALSE);
            BYTE kept[44] = {};
            ASSERT_EQ(key.ReadBinary(u"Main Window", kept, 44), 44u);
            auto word = [&](int i) { return static_cast<LONG>(kept[4 * i] | kept[4 * i + 1] << 8 | kept[4 * i + 2] << 16 | kept[4 * i + 3] << 24); };
            EXPECT_EQ(word(9) - word(7), 400);
            EXPECT_EQ(word(10) - word(8), 300);
            EXPECT_GE(word(7), 0);
            EXPECT_GE(word(8), 0);
            EXPECT_LT(word(7), 5000);
            EXPECT_LT(word(8), 4000);
        }
    }
}

// A window that was minimised opens restored, and what the program keeps at closing is the
// state it restores to: never a minimised one that the next start would open with.
TEST(Program, AMinimisedMainWindowIsKeptAsTheStateItRestoresTo) {
    for (const LONG shown : {LONG(SW_SHOWMINIMIZED), LONG(SW_MINIMIZE), LONG(SW_SHOWMINNOACTIVE)}) {
        SCOPED_TRACE(shown);
        talvotest::TempDir home;
        setenv("TALVO_HOME", home.path().c_str(), 1);
        talvo::RegistryReloadFromDisk();
        {
            const LONG words[11] = {44, 0, shown, -1, -1, -1, -1, 10, 20, 410, 320};
            BYTE bytes[44] = {};
            for (size_t i = 0; i < 44; ++i) bytes[i] = static_cast<BYTE>(static_cast<DWORD>(words[i / 4]) >> (8 * (i % 4)));
            CAppRegKey key(nullptr, TRUE);
            ASSERT_EQ(key.WriteBinary(u"Main Window", bytes, 44), ERROR_SUCCESS);
        }
        ProgramRun run(home.path(), {"--quit"});
        ASSERT_EQ(run.Wait(), 0) << run.Stderr();
        setenv("TALVO_HOME", home.path().c_str(), 1);
        talvo::RegistryReloadFromDisk();
        CAppRegKey key(nullptr, FALSE);
        BYTE kept[44] = {};
        ASSERT_EQ(key.ReadBinary(u"Main Window", kept, 44), 44u);
        const LONG showCmd = static_cast<LONG>(kept[8] | kept[9] << 8 | kept[10] << 16 | kept[11] << 24);
        EXPECT_EQ(showCmd, SW_SHOWNORMAL);
    }
}

TEST(Program, SignalsShutItDownInOrder) {
    for (int sig : {SIGTERM, SIGINT}) {
        talvotest::TempDir home;
        ProgramRun run(home.path(), {});
        ASSERT_TRUE(run.WaitForTrace("InitInstance BuildTrackTemplateMenu absent")) << run.Stderr();
        run.Signal(sig);
        EXPECT_EQ(run.Wait(), 0) << run.Stderr();
        const auto trace = run.Trace();
        ASSERT_FALSE(trace.empty());
        EXPECT_EQ(trace.back(), "ExitInstance FrameworkExitInstance done");
        EXPECT_GE(IndexOf(trace, "ExitInstance CloseAudioEngine done"), 0);
    }
}

// A named pipe with no writer is no file to open: it is refused at once with a message that
// names it, and the program ends (an open() that waited for a writer once held it, deaf to
// SIGTERM), with or without --quit.
TEST(Program, ANamedPipeIsRefusedAtOnceAndTheProgramEnds) {
    talvotest::TempDir home;
    const std::string pipe = home.file("x.mid");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    for (const bool quit : {true, false}) {
        SCOPED_TRACE(quit ? "--quit" : "no --quit");
        ProgramRun run(home.path(), quit ? std::vector<std::string>{pipe, "--quit"} : std::vector<std::string>{pipe});
        const int status = run.Wait(30000);
        ASSERT_NE(status, -1) << "still held after 30 s: " << run.Stderr();
        EXPECT_NE(status, 0);
        EXPECT_NE(run.Stderr().find("x.mid"), std::string::npos) << run.Stderr();
        EXPECT_GE(IndexOf(run.Trace(), "InitInstance ProcessShellCommand failed"), 0);
    }
}

// The engine's settings file is the settings folder's AUD.INI: the first run's data folder is
// read from it, made, and kept there.
// A named pipe in place of a settings file is passed over unread, never waited on: the run ends
// by itself, and the pipe is still a pipe. The machine's store unread leaves no project folder,
// which the program says.
TEST(Program, ANamedPipeInPlaceOfASettingsFileIsPassedOver) {
    const struct {
        const char* name;
        int status;
    } cases[] = {{"FENWIRTH.INI", 0}, {"AUD.INI", 0}, {"HKEY_CURRENT_USER.registry", 0},
                 {"HKEY_CLASSES_ROOT.registry", 0}, {"HKEY_LOCAL_MACHINE.registry", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        talvotest::TempDir home;
        const std::string pipe = home.file(c.name);
        ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
        ProgramRun run(home.path(), {"--save-as", home.file("out.mid"), "--quit"});
        const int status = run.Wait(60000);
        ASSERT_NE(status, -1) << "still held after 60 s: " << run.Stderr();
        EXPECT_EQ(status, c.status) << run.Stderr();
        struct stat st {};
        ASSERT_EQ(lstat(pipe.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        if (std::string(c.name).find(".registry") != std::string::npos) {
            EXPECT_NE(run.Stderr().find("it is not a regular file"), std::string::npos) << run.Stderr();
        }
    }
}

// The first SIGTERM ends a start-up that waits: here a second instance waiting for a first one
// that holds the lock and never answers (it would wait 20 s).
TEST(Program, TheFirstSignalEndsAStartUpThatWaits) {
    talvotest::TempDir home;
    {
        ProgramRun once(home.path(), {"--quit"});
        ASSERT_EQ(once.Wait(), 0) << once.Stderr();
    }
    std::string lock;
    for (const auto& e : std::filesystem::directory_iterator(home.path()))
        if (e.path().extension() == ".lock") lock = e.path().string();
    ASSERT_FALSE(lock.empty());
    const int fd = open(lock.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    ProgramRun waiting(home.path(), {});
    EXPECT_TRUE(waiting.WaitForTrace("InitApplication SetIniFile done")) << waiting.Stderr();
    waiting.Signal(SIGTERM);
    EXPECT_EQ(waiting.Wait(12000), 128 + SIGTERM) << waiting.Stderr();
    close(fd);
}

TEST(Program, TheAudioEngineOpensOverTheFirstRunsDataFolder) {
    TALVO_REQUIRE_TOOL(talvotest::CheckPasses("crudini --version"), "crudini is not installed");
    talvotest::TempDir home;
    ProgramRun run(home.path(), {"--quit"});
    ASSERT_EQ(run.Wait(), 0) << run.Stderr();
    EXPECT_GE(IndexOf(run.Trace(), "StartCore OpenAudioEngine done"), 0);
    EXPECT_TRUE(apptest::Exists(home.path() + "/Projects/Audio Data"));
    const std::string ini = home.file("AUD.INI");
    const talvotest::ToolRun got = talvotest::RunTool("crudini --get '" + ini + "' Aud DataDir 2>&1");
    ASSERT_TRUE(got.Ok()) << got.out;
    const std::string dataDir = talvotest::TrimEnd(got.out);
    EXPECT_NE(dataDir.find(home.path() + "/Projects"), std::string::npos) << dataDir;
    EXPECT_NE(dataDir.find("Audio Data"), std::string::npos) << dataDir;
    // The engine wrote its own settings beside it.
    EXPECT_NE(apptest::ReadFile(ini).find("DefaultSampleRate="), std::string::npos);
}

// A settings folder whose driver model was never profiled: the first start profiles the virtual
// card's input on the headless display (its question answered Yes, its window closing by itself),
// and the input's kernel-streaming packets of 10 ms are its block sizes. A batch run asks nothing
// and leaves the model unprofiled.
TEST(Program, TheFirstStartProfilesTheAudioInput) {
    TALVO_REQUIRE_TOOL(talvotest::CheckPasses("crudini --version"), "crudini is not installed");
    talvotest::TempDir home;
    const std::string ini = home.file("AUD.INI");
    { std::ofstream(ini) << "[Wave]\nDefaultSampleRate=44100\n"; }
    {
        ProgramRun batch(home.path(), {"--quit"});
        ASSERT_EQ(batch.Wait(), 0) << batch.Stderr();
        EXPECT_EQ(apptest::ReadFile(ini).find("ProfiledKS=1"), std::string::npos);
        EXPECT_FALSE(apptest::Exists(home.file("WaveProf.Txt")));
    }
    ProgramRun run(home.path(), {});
    ASSERT_TRUE(run.WaitForTrace("InitInstance BuildTrackTemplateMenu absent")) << run.Stderr();
    run.Signal(SIGTERM);
    ASSERT_EQ(run.Wait(), 0) << run.Stderr();
    const auto get = [&](const std::string& section, const std::string& key) {
        return talvotest::TrimEnd(talvotest::RunTool("crudini --get '" + ini + "' '" + section + "' " + key).out);
    };
    EXPECT_EQ(get("Wave", "ProfiledKS"), "1");
    EXPECT_EQ(get("Virtual Wave In (1 in, 0 out)", "WDM.DMA.44100"), "441 441 441 441");
    EXPECT_EQ(get("Virtual Wave In (1 in, 0 out)", "Name"), "Virtual Wave In");
    const std::string log = apptest::ReadFile(home.file("WaveProf.Txt"));
    EXPECT_NE(log.find("16 bit (2 byte) 44100 Hz (2 channel) Size = 441\r\n"), std::string::npos) << log;
}

TEST(Program, ASecondInstanceHandsItsFileToTheFirstAndEnds) {
    talvotest::TempDir home;
    const std::string song = home.file("song.mid");
    // A format 0 file with one note.
    const unsigned char smf[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 12,
                                 0, 0x90, 60, 100, 96, 0x80, 60, 0, 0, 0xFF, 0x2F, 0};
    { std::ofstream(song, std::ios::binary).write(reinterpret_cast<const char*>(smf), sizeof smf); }
    ProgramRun first(home.path(), {});
    ASSERT_TRUE(first.WaitForTrace("InitInstance BuildTrackTemplateMenu absent")) << first.Stderr();
    ProgramRun second(home.path(), {song});
    EXPECT_EQ(second.Wait(20000), 0) << second.Stderr();
    EXPECT_GE(IndexOf(second.Trace(), "InitApplication CheckSingleInstance another instance"), 0);
    EXPECT_LT(IndexOf(second.Trace(), "InitInstance LoadFrame done"), 0);
    EXPECT_TRUE(first.WaitForTrace("Request open done", 10000));
    first.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(), 0);
}

// A conversion while the program runs on the same settings is this run's own work: it saves and
// ends with its own status, the running one is handed nothing. A request that is handed on and
// fails there fails here too.
TEST(Program, ASecondInstanceConvertsOnItsOwnAndReportsWhatTheFirstCouldNotDo) {
    talvotest::TempDir home;
    const std::string song = home.file("song.mid"), out = home.file("out.mid");
    const unsigned char smf[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 12,
                                 0, 0x90, 60, 100, 96, 0x80, 60, 0, 0, 0xFF, 0x2F, 0};
    { std::ofstream(song, std::ios::binary).write(reinterpret_cast<const char*>(smf), sizeof smf); }
    ProgramRun first(home.path(), {});
    ASSERT_TRUE(first.WaitForTrace("InitInstance BuildTrackTemplateMenu absent")) << first.Stderr();
    {
        ProgramRun convert(home.path(), {song, "--save-as", out, "--quit"});
        EXPECT_EQ(convert.Wait(), 0) << convert.Stderr();
        EXPECT_LT(IndexOf(convert.Trace(), "InitApplication CheckSingleInstance another instance"), 0);
        const std::string written = apptest::ReadFile(out);
        EXPECT_EQ(written.compare(0, 4, "MThd"), 0);
        EXPECT_NE(written.find(std::string("\x90\x3c\x64", 3)), std::string::npos);
    }
    {
        ProgramRun missing(home.path(), {home.file("not-there.mid")});
        EXPECT_EQ(missing.Wait(30000), 7) << missing.Stderr();
        EXPECT_GE(IndexOf(missing.Trace(), "InitApplication CheckSingleInstance another instance"), 0);
        EXPECT_NE(missing.Stderr().find("could not carry out"), std::string::npos) << missing.Stderr();
    }
    EXPECT_LT(IndexOf(first.Trace(), "Request open done"), 0);
    first.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(), 0);
}

TEST(Program, MultipleInstanceLetsBothRun) {
    talvotest::TempDir home;
    { std::ofstream(home.file("FENWIRTH.INI")) << "[WINFENW]\nMultipleInstance=1\n"; }
    ProgramRun first(home.path(), {});
    ASSERT_TRUE(first.WaitForTrace("InitInstance BuildTrackTemplateMenu absent")) << first.Stderr();
    ProgramRun second(home.path(), {"--quit"});
    EXPECT_EQ(second.Wait(), 0) << second.Stderr();
    EXPECT_GE(IndexOf(second.Trace(), "InitInstance LoadFrame done"), 0);
    first.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(), 0);
}

// The shell's commands go over the instance socket: answered by their result, over-long ones
// refused unread.
TEST(Program, ShellCommandsAreAnsweredByResultAndLongOnesRefused) {
    talvotest::TempDir home;
    ProgramRun first(home.path(), {});
    ASSERT_TRUE(first.WaitForTrace("InitInstance BuildTrackTemplateMenu absent")) << first.Stderr();
    setenv("TALVO_HOME", home.path().c_str(), 1);
    using talvo::InstanceChannel;
    const std::u16string name = u"Talvo 5.0";
    EXPECT_EQ(InstanceChannel::Send(name, u"[activate()]", 5000), InstanceChannel::kAccepted);
    EXPECT_EQ(InstanceChannel::Send(name, u"[open(\"/no/such/file.mid\")]", 5000), InstanceChannel::kFailed);
    EXPECT_EQ(InstanceChannel::Send(name, u"[open(\"" + std::u16string(600, u'a') + u"\")]", 5000),
              InstanceChannel::kRefused);
    EXPECT_EQ(InstanceChannel::Send(name, u"[format(c:)]", 5000), InstanceChannel::kFailed);
    // Exactly the longest allowed length still reaches the program (and fails there: no file).
    std::u16string longest = u"[open(\"" + std::u16string(InstanceChannel::kMaxRequest - 10, u'b') + u"\")]";
    ASSERT_EQ(longest.size(), InstanceChannel::kMaxRequest);
    EXPECT_EQ(InstanceChannel::Send(name, longest, 5000), InstanceChannel::kFailed);
    EXPECT_EQ(InstanceChannel::Send(name, longest + u" ", 5000), InstanceChannel::kRefused);
    // Another user's process is not heard: the socket is the owner's alone.
    if (::geteuid() == 0) {
        pid_t child = fork();
        if (child == 0) {
            if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(3);
            const auto r = InstanceChannel::Send(name, u"[activate()]", 2000);
            _exit(r == InstanceChannel::kAccepted ? 1 : 0);
        }
        int status = -1;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    first.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(), 0);
    // Only the owner's requests were carried out.
    long requests = 0;
    for (const std::string& l : first.Trace()) requests += l.rfind("Request ", 0) == 0;
    EXPECT_EQ(requests, 4);
}

}  // namespace

namespace {

// The plug-in scan: the configured program runs with "/SilentScan" in its own folder while the
// start waits for it, within a time limit.
TEST(Program, ThePlugInScanRunsTheConfiguredProgramAndWaitsForIt) {
    talvotest::TempDir home, tools;
    const std::string scanner = tools.file("scanner.sh");
    {
        std::ofstream s(scanner);
        s << "#!/bin/sh\necho \"$1\" > \"" << home.file("scan-args") << "\"\npwd > \"" << home.file("scan-dir")
          << "\"\nsleep 1\necho done >> \"" << home.file("scan-args") << "\"\n";
    }
    std::filesystem::permissions(scanner, std::filesystem::perms::owner_all);
    setenv("TALVO_HOME", home.path().c_str(), 1);
    talvo::RegistryReloadFromDisk();
    {
        CRegKeyBase adapter(u"Software\\Fenwirth Music Software\\Fenwirth VST Adapter", nullptr, 1, -1, FALSE);
        std::u16string path(scanner.begin(), scanner.end());
        ASSERT_EQ(adapter.WriteString(u"VSTConfigWizardPath", path.c_str()), ERROR_SUCCESS);
    }
    ProgramRun run(home.path(), {"--quit"});
    ASSERT_EQ(run.Wait(), 0) << run.Stderr();
    EXPECT_GE(IndexOf(run.Trace(), "StartCore PlugInScan done"), 0);
    // The scan finished before the start went on: its last line is there.
    EXPECT_EQ(apptest::ReadFile(home.file("scan-args")), "/SilentScan\ndone\n");
    std::string dir = apptest::ReadFile(home.file("scan-dir"));
    EXPECT_EQ(dir, std::filesystem::canonical(tools.path()).string() + "\n");
    // Switched off, it does not run.
    {
        CAppRegKey key(nullptr, TRUE);
        key.WriteDWord(u"ScanVSTOnStartup", 0);
    }
    std::filesystem::remove(home.file("scan-args"));
    ProgramRun again(home.path(), {"--quit"});
    ASSERT_EQ(again.Wait(), 0);
    EXPECT_GE(IndexOf(again.Trace(), "StartCore PlugInScan skipped"), 0);
    EXPECT_FALSE(apptest::Exists(home.file("scan-args")));
}

}  // namespace

namespace {

// Started embedded (by the object system) the program opens no project and skips the start-up
// dialogs and the window placement, yet still does the steps that follow.
TEST(Program, EmbeddedItProcessesNoShellCommand) {
    talvotest::TempDir home;
    ProgramRun run(home.path(), {"/Embedding", "--quit"});
    ASSERT_EQ(run.Wait(), 0) << run.Stderr();
    const auto trace = run.Trace();
    EXPECT_LT(IndexOf(trace, "InitInstance ProcessShellCommand done"), 0);
    EXPECT_LT(IndexOf(trace, "InitInstance MainWindowPlacement maximised"), 0);
    EXPECT_GE(IndexOf(trace, "InitInstance SetUnhandledExceptionFilter done"), 0);
    EXPECT_GE(IndexOf(trace, "InitInstance LoadPresetState absent"), 0);
}

}  // namespace

namespace {

// The command line as a user types it: --help, options it does not know, and where the notices
// of the services the program lacks go.
const char kScreenColours[] = "screen colours absent: the button-face colour stands in";

TEST(CommandLine, HelpListsTheOptionsAndTheEnvironmentAndEndsWithoutStarting) {
    talvotest::TempDir home;
    const std::string trace = home.path() + "/trace";
    const talvotest::ToolRun run = talvotest::RunTool("TALVO_HOME='" + home.path() + "' TALVO_STARTUP_TRACE='" + trace +
                                                      "' TALVO_DISPLAY=headless '" TALVO_APP_PROGRAM "' --help");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out.rfind("Usage: talvoapp", 0), 0u) << run.out;
    for (const char* word : {"--save-as OUT", "--screenshot PNG", "--quit", "--verbose", "--help", "FILE", "DISPLAY",
                             "TALVO_HOME", "XDG_CONFIG_HOME", "TALVO_DISPLAY", "TALVO_AUDIO", "TALVO_JACK_CONNECT", "TALVO_MIDI",
                             "TALVO_SOUNDFONT", "TALVO_STARTUP_TRACE", "TALVO_SCREENSHOT_DIR", "TALVO_DRIVE_",
                             "TALVO_NETWORK", "TMPDIR"})
        EXPECT_NE(run.out.find(word), std::string::npos) << word << " missing from:\n" << run.out;
    // Nothing started: no trace, no settings written.
    EXPECT_FALSE(apptest::Exists(trace));
    EXPECT_FALSE(apptest::Exists(home.path() + "/FENWIRTH.INI"));
}

TEST(CommandLine, AnUnknownOptionOrAMissingFileNameIsRefusedWithStatusTwo) {
    struct Case {
        std::vector<std::string> args;
        const char* said;
    };
    const Case cases[] = {
        {{"--frobnicate", "--quit"}, "unknown option '--frobnicate'"},
        {{"-x"}, "unknown option '-x'"},
        {{"--quit", "--save-as"}, "--save-as needs a file name"},
        {{"--screenshot"}, "--screenshot needs a file name"},
    };
    for (const Case& c : cases) {
        talvotest::TempDir home;
        ProgramRun run(home.path(), c.args);
        EXPECT_EQ(run.Wait(), 2) << c.said;
        EXPECT_NE(run.Stderr().find(c.said), std::string::npos) << run.Stderr();
        EXPECT_NE(run.Stderr().find("--help"), std::string::npos) << run.Stderr();
        EXPECT_TRUE(run.Trace().empty()) << c.said;
    }
}

TEST(CommandLine, TheShellsSwitchesStillRun) {
    talvotest::TempDir home;
    ProgramRun run(home.path(), {"-nologo", "--quit"});
    ASSERT_EQ(run.Wait(), 0) << run.Stderr();
}

// A file that is not there ends the start with the open's own message and a failing status,
// whatever its name looks like: after "--" a name that starts with '-' is a file, as is a name
// at the root that looks like one of the shell's "/x" switches.
TEST(CommandLine, AFileThatIsNotThereIsSaidAndEndsWithAFailingStatus) {
    talvotest::TempDir home, work;
    struct Case {
        std::vector<std::string> args;
        std::string said;
    };
    const Case cases[] = {
        {{"missing.mid", "--quit"}, "Could not open missing.mid: the file was not found."},
        {{"missing.mid"}, "Could not open missing.mid: the file was not found."},
        {{"--quit", "--", "--frobnicate"}, "Could not open ./--frobnicate: the file was not found."},
        {{"--quit", "--", "-"}, "Could not open ./-: the file was not found."},
        {{"/talvo-missing.mid", "--quit"}, "Could not open /./talvo-missing.mid: the file was not found."},
        {{work.file("gone/x.mid"), "--quit"}, "Could not open " + work.file("gone/x.mid") + ": the path is not valid."},
    };
    for (const Case& c : cases) {
        ProgramRun run(home.path(), c.args);
        EXPECT_EQ(run.Wait(), 4) << c.said << "\n" << run.Stderr();
        EXPECT_NE(run.Stderr().find(c.said), std::string::npos) << run.Stderr();
        EXPECT_GE(IndexOf(run.Trace(), "InitInstance ProcessShellCommand failed"), 0) << c.said;
    }
}

TEST(CommandLine, NoticesOfAbsentServicesGoToTheTraceAndToStandardErrorOnlyWhenAsked) {
    talvotest::TempDir home;
    {
        ProgramRun run(home.path(), {"--quit"});
        ASSERT_EQ(run.Wait(), 0) << run.Stderr();
        EXPECT_EQ(run.Stderr().find("absent"), std::string::npos) << run.Stderr();
        const auto trace = run.Trace();
        EXPECT_NE(std::find(trace.begin(), trace.end(), std::string("Debug ") + kScreenColours), trace.end());
    }
    ProgramRun run(home.path(), {"--verbose", "--quit"});
    ASSERT_EQ(run.Wait(), 0) << run.Stderr();
    EXPECT_NE(run.Stderr().find(kScreenColours), std::string::npos) << run.Stderr();
    const auto trace = run.Trace();
    EXPECT_NE(std::find(trace.begin(), trace.end(), std::string("Debug ") + kScreenColours), trace.end());
}

}  // namespace
