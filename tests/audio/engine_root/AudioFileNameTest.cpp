// Names of the files a project writes: readable names from project, track and kind, short
// scratch names numbered in base 36 from the time, placeholder names, and the data folder that is
// made (or chosen) when it does not exist.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "EngineRootFakes.h"
#include "audio/engine/AudConfig.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/AudioFileName.h"
#include "audio/engine/EngineError.h"
#include "platform/win/Resource.h"
#include "tests/support/TempDir.h"

using namespace enginefakes;

namespace {

std::u16string W(const std::string& s) { return std::u16string(s.begin(), s.end()); }
std::string N(const std::u16string& s) { return std::string(s.begin(), s.end()); }

void UseNameStrings() {
    static const HINSTANCE module = [] {
        const HINSTANCE m = ResourceModuleHandle(u"AudioFileNameStrings");
        const ResourceString strings[] = {{27069, u"Recording"}, {27072, u"%s (%d).wav"}, {27079, u"%s_%d.wav"}};
        EXPECT_TRUE(ResourceRegisterStrings(m, strings, 3));
        return m;
    }();
    AfxSetResourceHandle(module);
}

// A clock that stands still until the name maker sleeps; every sleep moves it one second on.
struct SteppingClock final : ITempNameClock {
    LONGLONG SecondsSince1970() override {
        ++reads;
        return now;
    }
    void Sleep(DWORD milliseconds) override {
        sleeps.push_back(milliseconds);
        ++now;
    }
    LONGLONG now = 1000000000;
    int reads = 0;
    std::vector<DWORD> sleeps;
};

struct ScriptedPrompts final : IDataFolderPrompts {
    BOOL CreateFolder(LPCWSTR path) override {
        created.push_back(path);
        return create;
    }
    BOOL BrowseForFolder(LPCWSTR path, std::u16string* chosen) override {
        browsedFrom.push_back(path);
        if (choice.empty()) return FALSE;
        *chosen = choice;
        return TRUE;
    }
    BOOL create = TRUE;
    std::u16string choice;
    std::vector<std::u16string> created, browsedFrom;
};

class AudioFileNameTest : public ::testing::Test {
protected:
    void SetUp() override {
        services.devices = &devices;
        services.graphs = &graphs;
        services.parts = &parts;
        services.audSettings = &settings;
        saved = AfxGetResourceHandle();
        UseNameStrings();
        document.reset(CAudDocument::Create(services, links, nullptr, 44100, 0));
        ASSERT_TRUE(document);
        document->SetDataFolder(W(dir.path()).c_str());
    }
    void TearDown() override { AfxSetResourceHandle(saved); }
    std::u16string Folder() const { return W(dir.path()) + u"/"; }
    // The names of every counter digit at a time: the process-wide counter is shared.
    std::set<std::u16string> NamesAt(LONGLONG seconds) const {
        std::set<std::u16string> names;
        for (DWORD c = 0; c < 10; ++c) names.insert(Folder() + u"~" + Base36(TempFileNumber(seconds, c)) + u".WAV");
        return names;
    }
    void Occupy(const std::set<std::u16string>& names) {
        for (const std::u16string& n : names) std::filesystem::create_directory(N(n));
    }

    talvotest::TempDir dir;
    FakeDeviceSet devices;
    FakeGraphs graphs;
    FakeNeighbours parts;
    CAudConfig settings{nullptr};
    EngineServices services;
    AudDocumentLinks links;
    std::unique_ptr<CAudDocument> document;
    HINSTANCE saved = nullptr;
};

TEST_F(AudioFileNameTest, TempNumbersAreTenTimesTheTimePlusTheCounterDigitInBase36) {
    // By hand: 10^10 mod 2^32 = 1410065408, + 390574592 = 1800640000 = "ts1yps".
    struct Case {
        LONGLONG seconds;
        DWORD counter;
        std::u16string text;
    } cases[] = {
        {1000000000, 0, u"ts1yps"},
        {1000000000, 13, u"ts1ypv"},  // only the counter's last digit counts
        {0, 0, u"6gjda8"},            // 390574592
        {390439270, 4, u"0"},  // 3904392700 + 4 + 390574592 wraps to 0
    };
    for (const Case& c : cases) EXPECT_EQ(Base36(TempFileNumber(c.seconds, c.counter)), c.text) << N(c.text);
    EXPECT_EQ(Base36(0xFFFFFFFFu), u"1z141z3");
}

TEST_F(AudioFileNameTest, TempNamesSleepASecondPastNamesInUseAndGiveUpAfterFive) {
    SteppingClock clock;
    std::u16string name;
    ASSERT_EQ(MakeTempFileName(*document, &name, nullptr, nullptr, nullptr, clock), S_OK);
    EXPECT_EQ(NamesAt(clock.now).count(name), 1u) << N(name);
    EXPECT_TRUE(clock.sleeps.empty());
    // The counter moves on: a second name within the same second differs.
    std::u16string second;
    ASSERT_EQ(MakeTempFileName(*document, &second, nullptr, nullptr, nullptr, clock), S_OK);
    EXPECT_NE(second, name);

    // Every name of the next two seconds is taken: two sleeps of a second, then a free one.
    Occupy(NamesAt(clock.now));
    Occupy(NamesAt(clock.now + 1));
    const LONGLONG start = clock.now;
    ASSERT_EQ(MakeTempFileName(*document, &name, nullptr, nullptr, nullptr, clock), S_OK);
    EXPECT_EQ(clock.sleeps, (std::vector<DWORD>{1000, 1000}));
    EXPECT_EQ(NamesAt(start + 2).count(name), 1u) << N(name);

    // Five seconds in use: the engine's file code and the name left alone.
    for (LONGLONG s = clock.now; s < clock.now + 5; ++s) Occupy(NamesAt(s));
    clock.sleeps.clear();
    clock.reads = 0;
    std::u16string untouched = u"keep";
    EXPECT_EQ(MakeTempFileName(*document, &untouched, nullptr, nullptr, nullptr, clock), HRESULT(0x8CA00103));
    EXPECT_EQ(untouched, u"keep");
    EXPECT_EQ(clock.reads, 5);
    EXPECT_EQ(clock.sleeps, (std::vector<DWORD>(4, 1000)));
    EXPECT_EQ(PeekLastEngineErrorWord(), HRESULT(0x8CA00103));
}

TEST_F(AudioFileNameTest, TempNamesTakeTheCallersPrefixExtensionAndFolder) {
    SteppingClock clock;
    talvotest::TempDir other;
    std::u16string name;
    ASSERT_EQ(MakeTempFileName(*document, &name, u"MX", u"mp3", W(other.path()).c_str(), clock), S_OK);
    const std::u16string head = W(other.path()) + u"/MX";
    ASSERT_EQ(name.compare(0, head.size(), head), 0) << N(name);
    EXPECT_EQ(name.substr(name.size() - 4), u".mp3");
    EXPECT_EQ(name.size(), head.size() + 6 + 4) << N(name);
    EXPECT_EQ(MakeTempFileName(*document, nullptr, nullptr, nullptr, nullptr, clock), E_POINTER);
}

TEST_F(AudioFileNameTest, PlaceholderNamesGiveTheirNumberAndTheTextAfterTheComma) {
    struct Case {
        std::u16string name;
        BOOL placeholder;
        LONG number;
        std::u16string rest;
    } cases[] = {
        {u"*?-1,/audio/take.wav", TRUE, -1, u"/audio/take.wav"},
        {u"*?5", TRUE, 5, u""},
        {u"*?,a,b", TRUE, 0, u"a,b"},
        {u"*?12,", TRUE, 12, u""},
        {u" *?5,x", FALSE, 99, u"unchanged"},
        {u"*5,x", FALSE, 99, u"unchanged"},
        {u"", FALSE, 99, u"unchanged"},
    };
    for (const Case& c : cases) {
        LONG number = 99;
        std::u16string rest = u"unchanged";
        EXPECT_EQ(ParsePlaceholderName(c.name.c_str(), &number, &rest), c.placeholder) << N(c.name);
        EXPECT_EQ(number, c.number) << N(c.name);
        EXPECT_EQ(rest, c.rest) << N(c.name);
    }
    // Either out value may be left out.
    EXPECT_TRUE(ParsePlaceholderName(u"*?3,x", nullptr, nullptr));
    EXPECT_FALSE(ParsePlaceholderName(nullptr, nullptr, nullptr));
}

TEST_F(AudioFileNameTest, ADataFolderThatIsMissingIsMadeOrChosenAndCancelKeepsTheOldOne) {
    ScriptedPrompts prompts;
    // An existing folder is taken as it is.
    ASSERT_TRUE(SetDataFolder(*document, W(dir.path()).c_str(), prompts));
    EXPECT_TRUE(prompts.created.empty());
    EXPECT_EQ(std::u16string(document->GetDataFolder()), W(dir.path()));

    const std::u16string missing = W(dir.file("a/b"));
    ASSERT_TRUE(SetDataFolder(*document, missing.c_str(), prompts));
    EXPECT_EQ(prompts.created, (std::vector<std::u16string>{missing}));
    EXPECT_EQ(std::u16string(document->GetDataFolder()), missing);

    // Declined or failed: the browser, starting at the path, offers another.
    prompts.create = FALSE;
    prompts.choice = W(dir.path());
    ASSERT_TRUE(SetDataFolder(*document, missing.c_str(), prompts));
    EXPECT_EQ(prompts.browsedFrom, (std::vector<std::u16string>{missing}));
    EXPECT_EQ(std::u16string(document->GetDataFolder()), W(dir.path()));

    prompts.choice.clear();
    EXPECT_FALSE(SetDataFolder(*document, missing.c_str(), prompts));
    EXPECT_EQ(std::u16string(document->GetDataFolder()), W(dir.path()));

    // A bare drive stands for its root.
    prompts.create = TRUE;
    prompts.created.clear();
    ASSERT_TRUE(SetDataFolder(*document, u"Q:", prompts));
    EXPECT_EQ(std::u16string(document->GetDataFolder()), u"Q:\\");
}

// Each document names into the data folder of the engine it was made in, not another engine's.
TEST_F(AudioFileNameTest, AProjectWithoutAFolderNamesItsFilesInTheEnginesDataFolder) {
    talvotest::TempDir data, otherData;
    const std::u16string folder = W(data.path()), otherFolder = W(otherData.path());
    ASSERT_LT(std::max(folder.size(), otherFolder.size()), size_t(MAX_PATH));
    std::copy(folder.c_str(), folder.c_str() + folder.size() + 1, settings.m_dataDir);
    CAudConfig otherSettings(nullptr);
    std::copy(otherFolder.c_str(), otherFolder.c_str() + otherFolder.size() + 1, otherSettings.m_dataDir);
    EngineServices otherServices = services;
    otherServices.audSettings = &otherSettings;
    std::unique_ptr<CAudDocument> other(CAudDocument::Create(otherServices, links, nullptr, 44100, 0));
    ASSERT_TRUE(other);
    document->SetDataFolder(u"");
    AudioFileNameRequest request;
    request.projectName = u"Take";
    LONG counter = 0;
    EXPECT_EQ(MakeAudioFileName(*document, request, &counter), folder + u"/Take (1).wav");
    counter = 0;
    EXPECT_EQ(MakeAudioFileName(*other, request, &counter), otherFolder + u"/Take (1).wav");
    // A document of an engine given no settings has no engine folder to fall back on.
    EngineServices bare = services;
    bare.audSettings = nullptr;
    std::unique_ptr<CAudDocument> orphan(CAudDocument::Create(bare, links, nullptr, 44100, 0));
    ASSERT_TRUE(orphan);
    EXPECT_EQ(std::u16string(orphan->GetDataFolderOrEngine()), u"");
}

TEST_F(AudioFileNameTest, RecordingNamesJoinProjectTrackAndKindAndShortenTheProjectFirst) {
    document->SetProjectName(u"Song");
    const std::u16string p60(60, u'p'), t30(30, u't'), p30(30, u'p'), t40(40, u't');
    struct Case {
        LPCWSTR project, track;
        LONG kind;
        BOOL strict;
        std::u16string expected;
    } cases[] = {
        {nullptr, u"Drums", 2, FALSE, u"Song, Drums, Recording (1).wav"},
        {u"Mix", u"Drums", 0, FALSE, u"Mix (1).wav"},
        {u"Take (3)", nullptr, 0, FALSE, u"Take (1).wav"},
        {u"Take (0)", nullptr, 0, FALSE, u"Take (0) (1).wav"},
        {u"Take (x)", nullptr, 0, FALSE, u"Take (x) (1).wav"},
        {u"Bass \u00e9/1", nullptr, 0, TRUE, u"Bass___1_1.wav"},
        // 30 + 2 + 40 + 10 is 18 over 64: the project's part gives 10 (it keeps 20), the track's 8.
        {p30.c_str(), t40.c_str(), 7, FALSE,
         std::u16string(20, u'p') + u", " + std::u16string(32, u't') + u" (1).wav"},
        // 60 + 30 with the label is 49 over: 40 and 6 come off the parts at their floors and 3
        // are left over, so the whole name stays.
        {p60.c_str(), t30.c_str(), 2, FALSE, p60 + u", " + t30 + u", Recording (1).wav"},
    };
    for (const Case& c : cases) {
        AudioFileNameRequest request;
        request.projectName = c.project;
        request.trackName = c.track;
        request.kind = c.kind;
        request.strict = c.strict;
        LONG counter = 0;
        EXPECT_EQ(MakeAudioFileName(*document, request, &counter), Folder() + c.expected) << N(c.expected);
    }
}

}  // namespace
