// The SoundFont banks of the active project over the manager whose device is the software
// synthesizer, with the SoundFont Debian installs; preset names are checked against what the
// fluidsynth program lists for the file.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/ProjectEngineObjects.h"
#include "app/SoundFontManager.h"
#include "midiplugins/instruments/Instrument.h"
#include "midiplugins/instruments/NameList.h"
#include "model/Seq.h"
#include "model/SoundFontBanks.h"
#include "model/engine/ProjectServices.h"
#include "platform/mfc/WinApp.h"
#include "platform/mm/SoftSynth.h"
#include "platform/win/Module.h"
#include "platform/win/Resource.h"
#include "platform/win/Text.h"
#include "seqengine/InstrMgrHostApp.h"
#include "tests/support/RequireTool.h"
#include "tests/support/TempDir.h"

namespace {

const char* const kTimGM = "/usr/share/sounds/sf2/TimGM6mb.sf2";

bool Exists(const char* path) { return std::ifstream(path).good(); }

std::u16string W(const std::string& s) { return Utf8ToUtf16(s); }

std::vector<BYTE> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::vector<BYTE>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// "000-003 Honky Tonk" lines of the fluidsynth shell's "inst 1": bank 0's preset names.
std::vector<std::string> FluidsynthBankZero(const char* soundFont) {
    std::vector<std::string> names(128);
    const std::string command = std::string("printf 'inst 1\\nquit\\n' | fluidsynth -n -a file -o audio.file.name=/dev/null '") +
                                soundFont + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        int bank = -1, program = -1, used = 0;
        if (std::sscanf(line, "%3d-%3d %n", &bank, &program, &used) == 2 && bank == 0 && program >= 0 && program < 128) {
            std::string name = line + used;
            while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
            names[size_t(program)] = name;
        }
    }
    pclose(pipe);
    return names;
}

struct FakeHost final : IInstrMgrHostApp {
    std::vector<std::u16string> ports{u"MIDI Out 1", TALVO_SOFTSYNTH_NAME};
    std::vector<std::u16string> warnings;
    int GetOutputCount() override { return int(ports.size()); }
    std::u16string GetOutputName(int port) override { return ports[size_t(port)]; }
    void SetStatusText(LPCWSTR, va_list) override {}
    void ShowWarning(LPCWSTR text) override { warnings.emplace_back(text); }
    void DefinitionsChanged() override {}
};

struct FakeSettings final : ISoundFontSettings {
    CString search, projects;
    DWORD SynthEmulation() override { return 0; }
    CString SearchFolders() override { return search; }
    void SetSearchFolders(LPCWSTR folders) override { search = folders; }
    CString ProjectsFolder() override { return projects; }
};

class SoundFontBanks : public ::testing::Test {
protected:
    void SetUp() override {
        TALVO_REQUIRE_TOOL(Exists(kTimGM), "timgm6mb-soundfont is not installed");
        ownDefinitions = GetInstruments() == nullptr;
        ASSERT_TRUE(InitInstrumentDefinitions());
        savedResources = AfxGetResourceHandle();
        HMODULE library = LoadLibraryW(u"ZIZIZU14.dll");
        ASSERT_NE(library, nullptr);
        AfxSetResourceHandle(library);
        ASSERT_EQ(TalvoSoundFontManager(TALVO_SFMAN_VERSION, &table), 0);
        manager = std::make_unique<CSoundFontManager>(table, host, settings);
        services.engineObjects = &engine;
        project = CSeq::CreateProject(services, nullptr, FALSE, 0);
        ASSERT_NE(project, nullptr);
        ASSERT_TRUE(manager->Start());
    }
    void TearDown() override {
        if (manager) manager->Shutdown();
        manager.reset();
        if (project) CSeq::Close(project);
        if (savedResources) AfxSetResourceHandle(savedResources);
        if (ownDefinitions) FreeInstrumentDefinitions();
    }
    CSoundFontBanks& Banks() { return *project->GetSoundFontBanks(); }
    std::u16string Stored(LONG bank) {
        LPCWSTR path = nullptr;
        return Banks().GetBankFile(bank, &path) ? std::u16string(path) : std::u16string(u"<none>");
    }
    CNameList* PatchNames(LONG bank) {
        CInstrument* instrument = nullptr;
        if (!FindInstrument(SOUNDFONT_INSTRUMENT_NAME, &instrument)) return nullptr;
        const auto own = instrument->PatchMap().find(CInstrument::PatchKey(SHORT(bank)));
        return own == instrument->PatchMap().end() ? nullptr : own->second;
    }
    std::string ProjectPath() const { return dir.file("Tune.tvp"); }

    talvotest::TempDir dir;
    FakeHost host;
    FakeSettings settings;
    const SFManagerTable* table = nullptr;
    std::unique_ptr<CSoundFontManager> manager;
    CProjectEngineObjects engine;
    ProjectServices services;
    CSeq* project = nullptr;
    HINSTANCE savedResources = nullptr;
    bool ownDefinitions = false;
};

// The device is the output port named as the software synthesizer; a bank stored relative to
// the project folder is published with fluidsynth's names for the file's bank 0 under "SF: [1]
// TimGM6mb", on all 16 channels of that port, and the stored text stays as written.
TEST_F(SoundFontBanks, AStoredBankIsLoadedAndPublishedWithTheFilesPresetNames) {
    EXPECT_EQ(manager->Port(), 1);
    EXPECT_EQ(manager->Device(), 0);
    WriteBytes(dir.file("TimGM6mb.sf2"), ReadBytes(kTimGM));
    Banks().SetBankFile(1, u"TimGM6mb.sf2");
    EXPECT_TRUE(manager->ActivateProject(W(ProjectPath()).c_str(), project));
    EXPECT_TRUE(host.warnings.empty());
    EXPECT_EQ(Stored(1), u"TimGM6mb.sf2");

    CNameList* list = PatchNames(1);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(std::u16string(list->GetListName()), u"SF: [1] TimGM6mb");
    EXPECT_TRUE(FindNameList(GetPatchNameLists(), u"SF: [1] TimGM6mb", nullptr));
    const std::vector<std::string> expected = FluidsynthBankZero(kTimGM);
    ASSERT_FALSE(expected[0].empty()) << "fluidsynth listed no presets";
    for (LONG p = 0; p < 128; ++p) EXPECT_EQ(Utf16ToUtf8(list->GetName(p).GetString()), expected[size_t(p)]) << p;
    CInstrument* instrument = nullptr;
    ASSERT_TRUE(FindInstrument(SOUNDFONT_INSTRUMENT_NAME, &instrument));
    for (LONG channel = 0; channel < 16; ++channel) EXPECT_EQ(GetAssignedInstrument(1, channel), instrument);
    // Built from the device: generated (never saved with the definitions) and without controller resets.
    EXPECT_TRUE(instrument->IsTransient());
    EXPECT_TRUE(instrument->GetNoControllerReset());
    EXPECT_FALSE(instrument->GetUsesNotesAsControllers());

    // Letting the project go unloads its banks and takes the published names away.
    EXPECT_TRUE(manager->DeactivateProject(project));
    EXPECT_FALSE(FindInstrument(SOUNDFONT_INSTRUMENT_NAME, nullptr));
    EXPECT_FALSE(FindNameList(GetPatchNameLists(), u"SF: [1] TimGM6mb", nullptr));
    EXPECT_FALSE(manager->DeactivateProject(project));
}

// Without any bank, a SoundFont named as the project beside it becomes bank 1.
TEST_F(SoundFontBanks, AProjectWithoutBanksTakesTheSoundFontOfItsName) {
    WriteBytes(dir.file("Tune.SF2"), ReadBytes(kTimGM));
    EXPECT_TRUE(manager->ActivateProject(W(ProjectPath()).c_str(), project));
    EXPECT_EQ(Stored(1), u"Tune.SF2");
    ASSERT_NE(PatchNames(1), nullptr);
    EXPECT_EQ(std::u16string(PatchNames(1)->GetListName()), u"SF: [1] Tune");
}

// A bare file name is looked for in the project's folder, then the projects folder, then each
// search folder in turn; a file found nowhere is skipped without a message.
TEST_F(SoundFontBanks, ABareNameIsFoundAlongTheSearchPath) {
    talvotest::TempDir projects, first, second;
    WriteBytes(second.file("Piano.sf2"), ReadBytes(kTimGM));
    const CString search = CSoundFontManager::SearchPath(W(ProjectPath()).c_str(), W(projects.path()).c_str(),
                                                         W(first.path() + ";" + second.path() + "/").c_str());
    EXPECT_EQ(std::u16string(search.GetString()),
              W(dir.path() + ";" + projects.path() + ";" + first.path() + ";" + second.path() + "/;"));
    const struct {
        const talvotest::TempDir* holder;
    } cases[] = {{&second}, {&first}, {&projects}, {&dir}};
    for (const auto& c : cases) {
        WriteBytes(c.holder->file("Piano.sf2"), ReadBytes(kTimGM));
        CString found;
        ASSERT_TRUE(CSoundFontManager::FindBankFile(u"Piano.sf2", search.GetString(), &found));
        EXPECT_EQ(std::u16string(found.GetString()), W(c.holder->file("Piano.sf2")));
    }
    CString found;
    EXPECT_FALSE(CSoundFontManager::FindBankFile(u"Organ.sf2", search.GetString(), &found));

    settings.projects = W(projects.path()).c_str();
    Banks().SetBankFile(2, u"Organ.sf2");
    EXPECT_TRUE(manager->ActivateProject(W(ProjectPath()).c_str(), project));
    EXPECT_EQ(PatchNames(2), nullptr);
    EXPECT_TRUE(host.warnings.empty());
    EXPECT_EQ(Stored(2), u"Organ.sf2");
}

// A chosen file inside the project folder is stored relative to it, one elsewhere in full; a
// file that does not load shows the manager's reason and its entry is taken out again; bank 0
// is the card's own set.
TEST_F(SoundFontBanks, AssigningStoresTheChosenFileAndTakesAFailureBack) {
    talvotest::TempDir elsewhere;
    WriteBytes(dir.file("In.sf2"), ReadBytes(kTimGM));
    WriteBytes(elsewhere.file("Out.sf2"), ReadBytes(kTimGM));
    EXPECT_TRUE(manager->AssignBankFile(project, W(ProjectPath()).c_str(), 3, W(dir.file("In.sf2")).c_str()));
    EXPECT_EQ(Stored(3), u"In.sf2");
    EXPECT_TRUE(manager->AssignBankFile(project, W(ProjectPath()).c_str(), 4, W(elsewhere.file("Out.sf2")).c_str()));
    EXPECT_EQ(Stored(4), W(elsewhere.file("Out.sf2")));
    ASSERT_NE(PatchNames(4), nullptr);
    EXPECT_EQ(std::u16string(PatchNames(4)->GetListName()), u"SF: [4] Out");

    std::vector<BYTE> damaged = ReadBytes(kTimGM);
    damaged.resize(damaged.size() / 2);
    WriteBytes(dir.file("Half.sf2"), damaged);
    EXPECT_FALSE(manager->AssignBankFile(project, W(ProjectPath()).c_str(), 5, W(dir.file("Half.sf2")).c_str()));
    EXPECT_EQ(Stored(5), u"<none>");
    ASSERT_EQ(host.warnings.size(), 1u);
    EXPECT_EQ(host.warnings[0], u"The SoundFont file is damaged.");

    EXPECT_FALSE(manager->AssignBankFile(project, W(ProjectPath()).c_str(), 0, W(dir.file("In.sf2")).c_str()));
    EXPECT_FALSE(manager->RemoveBankFile(0));
    EXPECT_TRUE(manager->RemoveBankFile(3));
    EXPECT_EQ(Stored(3), u"<none>");
    EXPECT_EQ(PatchNames(3), nullptr);
}

// Without a port of the device's name nothing is loaded; the project is only remembered.
TEST_F(SoundFontBanks, WithoutTheSynthesizersPortNoBankIsLoaded) {
    manager->Shutdown();
    host.ports = {u"MIDI Out 1"};
    manager = std::make_unique<CSoundFontManager>(table, host, settings);
    EXPECT_TRUE(manager->Start());
    EXPECT_EQ(manager->Port(), -1);
    WriteBytes(dir.file("Tune.SF2"), ReadBytes(kTimGM));
    EXPECT_FALSE(manager->ActivateProject(W(ProjectPath()).c_str(), project));
    EXPECT_EQ(manager->CurrentProject(), project);
    EXPECT_EQ(Stored(1), u"<none>");
}

// New port settings: the device is looked for again among the outputs, found on its new number
// the project's banks are loaded into it again and published there; once its port is gone, nothing
// of the banks is left published; and a project that was only remembered gets its banks when the
// port comes (back).
TEST_F(SoundFontBanks, APortsChangeFindsTheDeviceAgainAndReloadsTheCurrentProject) {
    WriteBytes(dir.file("Tune.SF2"), ReadBytes(kTimGM));
    ASSERT_TRUE(manager->ActivateProject(W(ProjectPath()).c_str(), project));
    ASSERT_EQ(manager->Port(), 1);

    host.ports = {u"MIDI Out 1", u"MIDI Out 2", TALVO_SOFTSYNTH_NAME};
    manager->PortsChanged(W(ProjectPath()).c_str());
    EXPECT_EQ(manager->Port(), 2);
    ASSERT_NE(PatchNames(1), nullptr);
    EXPECT_EQ(std::u16string(PatchNames(1)->GetListName()), u"SF: [1] Tune");
    CInstrument* instrument = nullptr;
    ASSERT_TRUE(FindInstrument(SOUNDFONT_INSTRUMENT_NAME, &instrument));
    for (LONG channel = 0; channel < 16; ++channel) EXPECT_EQ(GetAssignedInstrument(2, channel), instrument) << channel;
    EXPECT_EQ(Stored(1), u"Tune.SF2");

    host.ports = {u"MIDI Out 1"};
    manager->PortsChanged(W(ProjectPath()).c_str());
    EXPECT_FALSE(manager->HasDevice());
    EXPECT_EQ(manager->Port(), -1);
    EXPECT_FALSE(FindInstrument(SOUNDFONT_INSTRUMENT_NAME, nullptr));
    EXPECT_FALSE(FindNameList(GetPatchNameLists(), u"SF: [1] Tune", nullptr));
    EXPECT_EQ(manager->CurrentProject(), project);

    host.ports = {TALVO_SOFTSYNTH_NAME, u"MIDI Out 1"};
    manager->PortsChanged(W(ProjectPath()).c_str());
    EXPECT_EQ(manager->Port(), 0);
    ASSERT_NE(PatchNames(1), nullptr);
    EXPECT_EQ(std::u16string(PatchNames(1)->GetListName()), u"SF: [1] Tune");
}

// The manager's error codes and their messages.
TEST(SoundFontLoadErrors, EachCodeHasItsMessage) {
    const std::pair<LONG, UINT> cases[] = {{106, 17118}, {107, 17117}, {113, 17115}, {202, 17116}, {203, 17119},
                                           {204, 17120}, {205, 17121}, {206, 17122}, {1, 17122}};
    for (const auto& [code, id] : cases) EXPECT_EQ(CSoundFontManager::LoadErrorString(code), id) << code;
}

// The structure check of a SoundFont: a whole file passes, a cut one, one whose sizes run past
// its end, one without preset headers and one that is no SoundFont are told apart.
TEST(SoundFontCheck, DamagedFilesAreToldApart) {
    TALVO_REQUIRE_TOOL(Exists(kTimGM), "timgm6mb-soundfont is not installed");
    const std::vector<BYTE> good = ReadBytes(kTimGM);
    ASSERT_GT(good.size(), 100u);
    EXPECT_EQ(CheckSoundFontBytes(good.data(), good.size()), 0);

    std::vector<BYTE> cut(good.begin(), good.begin() + long(good.size() - 10));
    EXPECT_EQ(CheckSoundFontBytes(cut.data(), cut.size()), SFERR_DAMAGED);

    std::vector<BYTE> noPresets = good;
    for (size_t i = 0; i + 4 <= noPresets.size(); ++i)
        if (std::equal(noPresets.begin() + long(i), noPresets.begin() + long(i) + 4, "phdr")) noPresets[i] = 'x';
    EXPECT_EQ(CheckSoundFontBytes(noPresets.data(), noPresets.size()), SFERR_NO_PRESETS);

    std::vector<BYTE> notSf = good;
    notSf[8] = 'X';
    EXPECT_EQ(CheckSoundFontBytes(notSf.data(), notSf.size()), SFERR_NOT_SF2);
    EXPECT_EQ(CheckSoundFontBytes(good.data(), 3), SFERR_NOT_SF2);

    // A chunk inside the list claiming more than the list holds.
    std::vector<BYTE> overrun = good;
    overrun[12 + 8 + 4 + 4] = 0xFF;
    overrun[12 + 8 + 4 + 5] = 0xFF;
    overrun[12 + 8 + 4 + 6] = 0xFF;
    EXPECT_EQ(CheckSoundFontBytes(overrun.data(), overrun.size()), SFERR_DAMAGED);
}

}  // namespace

namespace {

// Where choosing a bank's file starts: the bank's own file's folder first; a project never saved
// starts in the first search folder, or the projects folder without any; a saved one in its own.
TEST(SoundFontAssignStart, FollowsTheBanksFileThenTheProject) {
    talvotest::TempDir project, projects, first, second, banks;
    std::ofstream(banks.file("Organ.sf2")) << "x";
    std::ofstream(project.file("Near.sf2")) << "x";
    const std::u16string saved = Utf8ToUtf16(project.file("Song.tvp"));
    const std::u16string searches = Utf8ToUtf16(first.path() + ";" + second.path());
    const struct {
        const char* what;
        std::u16string bankFile, projectPath, searchFolders, expected;
    } cases[] = {
        {"the bank's file, in full", Utf8ToUtf16(banks.file("Organ.sf2")), saved, searches, Utf8ToUtf16(banks.path())},
        {"the bank's file, found beside the project", u"Near.sf2", saved, u"", Utf8ToUtf16(project.path())},
        {"a saved project without a file", u"", saved, searches, Utf8ToUtf16(project.path())},
        {"a new project, the first search folder", u"", u"", searches, Utf8ToUtf16(first.path())},
        {"a new project without search folders", u"", u"", u"", Utf8ToUtf16(projects.path())},
    };
    for (const auto& c : cases) {
        const CString start = CSoundFontManager::AssignStartFolder(c.bankFile.c_str(), c.projectPath.c_str(),
                                                                   Utf8ToUtf16(projects.path()).c_str(),
                                                                   c.searchFolders.c_str());
        EXPECT_EQ(std::u16string(start.GetString()), c.expected) << c.what;
    }
}

}  // namespace
