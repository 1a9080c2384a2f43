#include "midiplugins/instruments/Instrument.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "midiplugins/instruments/InstrumentFile.h"
#include "midiplugins/instruments/NameList.h"
#include "platform/com/Unknown.h"
#include "platform/win/NativePath.h"
#include "platform/win/Text.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace {

using talvotest::TempDir;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::u16string Wide(const std::string& path) { return TalvoWidePath(path); }

class Instruments : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(InitInstrumentDefinitions()); }
    void TearDown() override { FreeInstrumentDefinitions(); }

    static CInstrument* Find(LPCWSTR name) {
        CInstrument* i = nullptr;
        EXPECT_TRUE(FindInstrument(name, &i)) << Utf16ToUtf8(name);
        return i;
    }
    static std::string ListName(CNameList* l) {
        std::string n = l ? Utf16ToUtf8(l->GetListName()) : "(none)";
        if (l) l->Release();
        return n;
    }
    static CNameList* List(CNameListRegistry* r, LPCWSTR name) {
        CNameList* l = nullptr;
        FindNameList(r, name, &l);
        if (l) l->Release();
        return l;
    }
    static CNameList* NewList(CNameListRegistry* r, LPCWSTR name) {
        CNameList* l = NewRealNameList(128, name);
        EXPECT_TRUE(AddNameList(r, l));
        return l;
    }
    static std::string Fixture() { return std::string(TALVO_TEST_DATA) + "/instruments/master.ins"; }
    TempDir dir;
};

TEST_F(Instruments, LookupsFallBackThroughTheWildcards) {
    auto* i = new CInstrument(u"Synth");
    ASSERT_TRUE(AddInstrument(i));
    CNameList* any = NewList(GetPatchNameLists(), u"Any bank");
    CNameList* kit = NewList(GetNoteNameLists(), u"Kit");
    CNameList* all = NewList(GetNoteNameLists(), u"All");
    EXPECT_EQ(ListName(i->GetPatchNames(3)), "0..127");  // no entry: the default
    i->SetPatchNames(-1, any);
    EXPECT_EQ(ListName(i->GetPatchNames(3)), "Any bank");
    i->SetPatchNames(5, any);
    i->SetPatchNames(0, any);
    LONG* banks = nullptr;
    LONG count = 0;
    ASSERT_TRUE(i->GetBanks(&banks, &count));
    ASSERT_EQ(count, 3);
    EXPECT_EQ(banks[0], -1);
    EXPECT_EQ(banks[1], 0);
    EXPECT_EQ(banks[2], 5);
    CoTaskMemFree(banks);

    i->SetNoteNames(0, -1, kit);
    i->SetNoteNames(-1, -1, all);
    EXPECT_EQ(ListName(i->GetNoteNames(0, 36)), "Kit");
    EXPECT_EQ(ListName(i->GetNoteNames(1, 36)), "All");
    i->SetDrumPatch(-1, -1, TRUE);
    i->SetDrumPatch(0, 0, FALSE);
    EXPECT_FALSE(i->IsDrumPatch(0, 0));
    EXPECT_TRUE(i->IsDrumPatch(0, 1));

    // A destroyed list leaves every instrument that used it.
    kit->Destroy();
    EXPECT_EQ(ListName(i->GetNoteNames(0, 36)), "All");
    EXPECT_TRUE(IsNameListUsed(all));
}

TEST_F(Instruments, AssignmentsOverridesAndTheirEnd) {
    auto* a = new CInstrument(u"A");
    auto* lower = new CInstrument(u"a");
    ASSERT_TRUE(AddInstrument(a));
    ASSERT_TRUE(AddInstrument(lower));  // names differ only in case: two instruments
    CInstrument dup(u"A");
    EXPECT_FALSE(AddInstrument(&dup));
    a->m_bankSelMethod = 1;
    EXPECT_EQ(GetAssignedInstrument(2, 3), GetDefaultInstrument());
    AssignInstrument(2, 3, a);
    EXPECT_EQ(GetPortBankSelMethod(2, 3), 1);
    SetPortBankSelMethod(2, 3, 3);
    AssignInstrument(2, 3, a);  // the same instrument keeps the override
    EXPECT_EQ(GetPortBankSelMethod(2, 3), 3);
    AssignInstrument(2, 3, lower);
    EXPECT_EQ(GetPortBankSelMethod(2, 3), 0);
    AssignInstrument(2, 3, a);
    delete a;
    EXPECT_EQ(GetAssignedInstrument(2, 3), GetDefaultInstrument());
    EXPECT_FALSE(FindInstrument(u"A", nullptr));
}

// The lookup by name follows renames; where a rename makes two names alike the earlier
// instrument of the registry is found, and the other once it is gone.
TEST_F(Instruments, LookupsFollowRenamesAndRemovals) {
    auto* a = new CInstrument(u"A");
    auto* b = new CInstrument(u"B");
    ASSERT_TRUE(AddInstrument(a));
    ASSERT_TRUE(AddInstrument(b));
    b->SetName(u"C");
    EXPECT_FALSE(FindInstrument(u"B", nullptr));
    EXPECT_EQ(Find(u"C"), b);
    a->SetName(u"C");
    EXPECT_FALSE(FindInstrument(u"A", nullptr));
    EXPECT_EQ(Find(u"C"), a);
    CInstrument third(u"C");
    EXPECT_FALSE(AddInstrument(&third));  // the name is taken
    delete a;
    EXPECT_EQ(Find(u"C"), b);
    delete b;
    EXPECT_FALSE(FindInstrument(u"C", nullptr));
    EXPECT_EQ(Find(u"<default>"), GetDefaultInstrument());
}

TEST_F(Instruments, AssignmentFileReadsKeysAndWritesThemInOrder) {
    auto* x = new CInstrument(u"X");
    AddInstrument(x);
    const std::string path = dir.file("INSTRMAP.INI");
    WriteAll(path, "; comment\r\n265=X\nnodigits=X\r\n=X\nno equals\n300=X\n99999999999=X\n1=Unknown\n");
    LoadInstrumentAssignments(Wide(path).c_str());
    EXPECT_EQ(GetAssignedInstrument(1, 9), x);
    EXPECT_EQ(GetAssignedInstrument(0, 0), x);     // no leading digit: port 0, channel 0
    EXPECT_EQ(GetAssignedInstrument(1, 44 & 15), GetDefaultInstrument());  // 300 is no channel
    AssignInstrument(0, 1, GetDefaultInstrument());
    ASSERT_TRUE(SaveInstrumentAssignments(Wide(path).c_str()));
    EXPECT_EQ(ReadAll(path),
              "; Fenwirth Instrument Assignments.\r\n; We recommend that you do not edit this file by hand.\r\n"
              "0=X\r\n1=<default>\r\n265=X\r\n");
    TALVO_REQUIRE_COMMAND("crudini");
    // No section: crudini reads the keys as the default section's.
    EXPECT_EQ(talvotest::ToolFirstLine("crudini --get '" + path + "' DEFAULT 265"), "X");
    EXPECT_EQ(talvotest::ToolFirstLine("crudini --get '" + path + "' DEFAULT 1"), "<default>");
}

TEST_F(Instruments, DefinitionFileAsItsLinesSay) {
    DefinitionLoadError error;
    ASSERT_TRUE(LoadDefinitions(Wide(Fixture()).c_str(), &error));
    EXPECT_EQ(Utf16ToUtf8(PeekDefaultPatchNames()->GetListName()), "General MIDI");
    EXPECT_EQ(Utf16ToUtf8(PeekDefaultControllerNames()->GetListName()), "Standard");
    EXPECT_EQ(Utf16ToUtf8(PeekDefaultRPNNames()->GetListName()), "Standard");
    EXPECT_EQ(Utf16ToUtf8(PeekDefaultNRPNNames()->GetListName()), "0..16383");
    EXPECT_EQ(List(GetPatchNameLists(), u"Ignored"), nullptr);

    CNameList* extras = List(GetPatchNameLists(), u"bank 1 extras");
    ASSERT_NE(extras, nullptr);
    EXPECT_EQ(Utf16ToUtf8(extras->GetName(1).GetString()), "Bright Acoustic Piano");
    EXPECT_EQ(Utf16ToUtf8(extras->GetName(200).GetString()), "Beyond the size");
    CNameList* kit = List(GetNoteNameLists(), u"Drum Kit");
    ASSERT_NE(kit, nullptr);
    EXPECT_EQ(kit->PeekBasedOn(), nullptr);  // Diatonic cannot be a base

    CInstrument* one = Find(u"Module One");
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(ListName(one->GetPatchNames(7)), "General MIDI");
    EXPECT_EQ(ListName(one->GetPatchNames(1)), "Bank 1 Extras");
    EXPECT_EQ(ListName(one->GetNoteNames(0, 12)), "Drum Kit");
    EXPECT_FALSE(one->IsDrumPatch(0, 0));
    EXPECT_TRUE(one->IsDrumPatch(3, 3));
    EXPECT_EQ(one->GetBankSelMethod(), 2);
    EXPECT_TRUE(one->GetNoControllerReset());
    EXPECT_EQ(ListName(one->GetNRPNNames()), "Synth NRPN");

    CInstrument* lower = Find(u"module one");
    ASSERT_NE(lower, nullptr);
    EXPECT_TRUE(lower->GetUsesNotesAsControllers());
    EXPECT_EQ(lower->GetBankSelMethod(), 0);  // 4 is no method
    LONG* banks = nullptr;
    LONG count = -1;
    lower->GetBanks(&banks, &count);
    EXPECT_EQ(count, 0);  // no "=", a bank beyond 16 bits and a negative bank
    CoTaskMemFree(banks);
    EXPECT_EQ(GetDefaultInstrument()->GetBankSelMethod(), 0);  // its section is ignored
    EXPECT_EQ(ListName(GetDefaultInstrument()->GetControllerNames()), "Standard");

    std::vector<CString> names;
    ASSERT_TRUE(ListInstrumentNames(Wide(Fixture()).c_str(), &names));
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(Utf16ToUtf8(names[2].GetString()), "<default>");
}

TEST_F(Instruments, SavedFilesReadBackToTheSameText) {
    ASSERT_TRUE(LoadDefinitions(Wide(Fixture()).c_str()));
    const std::string first = dir.file("first.ins"), second = dir.file("second.ins");
    ASSERT_TRUE(SaveAllDefinitions(Wide(first).c_str()));
    FreeInstrumentDefinitions();
    InitInstrumentDefinitions();
    ASSERT_TRUE(LoadDefinitions(Wide(first).c_str()));
    ASSERT_TRUE(SaveAllDefinitions(Wide(second).c_str()));
    const std::string text = ReadAll(first);
    EXPECT_EQ(text, ReadAll(second));
    // Inherited names are written as own names beside the link.
    EXPECT_NE(text.find("[Bank 1 Extras]\r\nBasedOn=General MIDI\r\n0=Stage Piano\r\n1=Bright Acoustic Piano\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("200=Beyond the size\r\n"), std::string::npos);
    EXPECT_EQ(text.find("<default>"), std::string::npos);
    EXPECT_EQ(text.find("[Diatonic]"), std::string::npos);
    EXPECT_NE(text.find("[Module One]\r\nBankSelMethod=2\r\nNoControllerReset=1\r\nNRPN=Synth NRPN\r\n"
                        "Patch[*]=General MIDI\r\nPatch[1]=Bank 1 Extras\r\nKey[0,*]=Drum Kit\r\nDrum[*,*]=1\r\nDrum[0,0]=0\r\n"),
              std::string::npos)
        << text;
}

TEST_F(Instruments, OddLinesAreReadWholeAndSafely) {
    const std::string longName(300, 'n');
    std::string file = ".Patch Names\r[Long]\r0=" + longName + "\n1=\xE9t\xE9\n2=a";
    file += '\0';
    file += "b\n[no close\n3=Three\n-1=Minus\n4294967296=Huge\n5 Five\n.Instrument Definitions\n[I]\n"
            "Patch[0]=Long\nPatch[0]=Missing\nPatch[*,=Long\nBankSelMethod=99999999999999\n.Instrument Definitions";
    ASSERT_TRUE(LoadDefinitionBytes(file));
    CNameList* l = List(GetPatchNameLists(), u"Long");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(Utf16ToUtf8(l->GetName(0).GetString()), longName);
    EXPECT_EQ(Utf16ToUtf8(l->GetName(1).GetString()), "\xC3\xA9t\xC3\xA9");  // cp1252 é
    EXPECT_EQ(Utf16ToUtf8(l->GetName(2).GetString()), "a");                    // a NUL ends the line
    EXPECT_EQ(Utf16ToUtf8(l->GetName(3).GetString()), "Three");                // "[" without "]" is no item
    EXPECT_FALSE(l->HasName(5, FALSE));
    LONG pos = -1, value = 0;
    int n = 0;
    while (l->GetNextName(&pos, &value, nullptr)) ++n;
    EXPECT_EQ(n, 4);
    CInstrument* i = Find(u"I");
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(ListName(i->GetPatchNames(0)), "Long");
    EXPECT_EQ(i->GetBankSelMethod(), 0);
}

TEST_F(Instruments, RefilledListKeepsItsHoldersAndLaterBasesResolve) {
    ASSERT_TRUE(LoadDefinitionBytes(".Note Names\n[Kit]\n1=Old\n.Instrument Definitions\n[I]\nKey[*,*]=Kit\n"));
    CInstrument* i = Find(u"I");
    ASSERT_TRUE(LoadDefinitionBytes(".Note Names\n[KIT]\nBasedOn=Later\n[Later]\n2=Two\n[Self]\nBasedOn=Self\n"));
    CNameList* kit = i->GetNoteNames(0, 0);
    EXPECT_EQ(Utf16ToUtf8(kit->GetName(1).GetString()), "1");
    EXPECT_EQ(Utf16ToUtf8(kit->GetName(2).GetString()), "Two");
    kit->Release();
    EXPECT_EQ(List(GetNoteNameLists(), u"Self")->PeekBasedOn(), nullptr);
    // An instrument read again is new, and its ports go back to the default.
    AssignInstrument(0, 0, i);
    ASSERT_TRUE(LoadDefinitionBytes(".Instrument Definitions\n[I]\n"));
    EXPECT_EQ(GetAssignedInstrument(0, 0), GetDefaultInstrument());
}

TEST_F(Instruments, ExportAndImportCarryTheListsAnInstrumentNeeds) {
    ASSERT_TRUE(LoadDefinitions(Wide(Fixture()).c_str()));
    const std::string path = dir.file("one.ins");
    ASSERT_TRUE(ExportInstrument(Wide(path).c_str(), u"Module One"));
    EXPECT_FALSE(ExportInstrument(Wide(dir.file("none.ins")).c_str(), u"No Such"));
    FreeInstrumentDefinitions();
    InitInstrumentDefinitions();
    ImportDefinitions(Wide(path).c_str(), {CString(u"Module One")});
    CInstrument* one = Find(u"Module One");
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(ListName(one->GetPatchNames(1)), "Bank 1 Extras");
    EXPECT_EQ(ListName(one->GetNoteNames(0, 1)), "Drum Kit");
    EXPECT_EQ(Utf16ToUtf8(PeekDefaultPatchNames()->GetListName()), "0..127");  // imports change no default
}

// The fuzz target's seeds: each loads twice, saves and loads what it saved.
TEST_F(Instruments, FuzzSeedsLoadSaveAndReload) {
    const std::filesystem::path seeds = std::filesystem::path(TALVO_TEST_DATA) / "../../fuzz/seeds/instrument_file";
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(seeds)) {
        SCOPED_TRACE(entry.path().filename().string());
        const std::string bytes = ReadAll(entry.path().string());
        FreeInstrumentDefinitions();
        InitInstrumentDefinitions();
        EXPECT_TRUE(LoadDefinitionBytes(bytes));
        EXPECT_TRUE(LoadDefinitionBytes(bytes));
        const std::string path = dir.file("seed.ins");
        ASSERT_TRUE(SaveAllDefinitions(Wide(path).c_str()));
        FreeInstrumentDefinitions();
        InitInstrumentDefinitions();
        EXPECT_TRUE(LoadDefinitions(Wide(path).c_str()));
        ++count;
    }
    EXPECT_GE(count, 4);
}

TEST_F(Instruments, SeedCasesResolveAsTheirLinesSay) {
    const std::string root = std::string(TALVO_TEST_DATA) + "/../../fuzz/seeds/instrument_file/";
    ASSERT_TRUE(LoadDefinitionBytes(ReadAll(root + "cycles.ins")));
    CNameList* c = List(GetPatchNameLists(), u"C");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Utf16ToUtf8(c->GetName(1).GetString()), "b");  // C -> A -> B; the last BasedOn counts
    EXPECT_EQ(Utf16ToUtf8(c->GetName(5).GetString()), "5");  // the A-B cycle ends the walk
    EXPECT_EQ(ListName(Find(u"I")->GetPatchNames(0)), "C");
    EXPECT_EQ(ListName(Find(u"I")->GetPatchNames(9)), "A");

    ASSERT_TRUE(LoadDefinitionBytes(ReadAll(root + "cr-only.ins")));
    EXPECT_TRUE(Find(u"Drums")->IsDrumPatch(4, 4));

    ASSERT_TRUE(LoadDefinitionBytes(ReadAll(root + "numbers.ins")));
    CNameList* standard = List(GetControllerNameLists(), u"Standard");
    LONG pos = -1, value = 0;
    std::vector<LONG> values;
    while (standard->GetNextName(&pos, &value, nullptr)) values.push_back(value);
    EXPECT_EQ(values, (std::vector<LONG>{1, 2147483647}));
    CInstrument* n = Find(u"N");
    EXPECT_EQ(n->GetBankSelMethod(), 3);
    EXPECT_FALSE(n->GetUsesNotesAsControllers());
    EXPECT_FALSE(n->IsDrumPatch(1, 2));

    ASSERT_TRUE(LoadDefinitionBytes(ReadAll(root + "long-and-bytes.ins")));
    CNameList* gm = List(GetPatchNameLists(), u"General MIDI");
    EXPECT_FALSE(gm->HasName(0, FALSE));  // ".patch names" refilled it
    EXPECT_EQ(Utf16ToUtf8(gm->GetName(1).GetString()), "Refilled");
    EXPECT_NE(List(GetNRPNNameLists(), (u"Long " + std::u16string(400, u'x')).c_str()), nullptr);

    // CR, LF and CR-LF in one file; a NUL ends its line, the line after it is read.
    ASSERT_TRUE(LoadDefinitionBytes(ReadAll(root + "mixed-endings.ins")));
    CNameList* mixed = Find(u"M")->GetPatchNames(0);
    std::vector<std::string> names;
    for (LONG v = 1; v <= 4; ++v) names.push_back(Utf16ToUtf8(mixed->GetName(v).GetString()));
    EXPECT_EQ(names, (std::vector<std::string>{"One", "Two", "Thr\xC3\xA9", "Four"}));
    EXPECT_EQ(ListName(mixed), "Mixed");
}

class FailingSaves : public Instruments {
protected:
    void SetUp() override {
        Instruments::SetUp();
        ASSERT_TRUE(LoadDefinitions(Wide(Fixture()).c_str()));
        master = dir.file("MASTER.INS");
        map = dir.file("INSTRMAP.INI");
        WriteAll(master, "old master\r\n");
        WriteAll(map, "old map\r\n");
        AssignInstrument(0, 0, Find(u"Module One"));
        shaMaster = talvotest::FileSha256(master);
        shaMap = talvotest::FileSha256(map);
    }
    void ExpectOldFiles() {
        EXPECT_EQ(talvotest::FileSha256(master), shaMaster);
        EXPECT_EQ(talvotest::FileSha256(map), shaMap);
    }
    std::string master, map, shaMaster, shaMap;
};

TEST_F(FailingSaves, ReadOnlyFolderKeepsTheOldFiles) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
    EXPECT_FALSE(SaveAllDefinitions(Wide(master).c_str()));
    EXPECT_FALSE(SaveInstrumentAssignments(Wide(map).c_str()));
    chmod(dir.path().c_str(), 0755);
    ExpectOldFiles();
}

TEST_F(FailingSaves, FailingWritesKeepTheOldFiles) {
    // A file-size limit makes the writes fail part-way (EFBIG), as a full disk would.
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tight = old;
    tight.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    const BOOL savedMaster = SaveAllDefinitions(Wide(master).c_str());
    const BOOL savedMap = SaveInstrumentAssignments(Wide(map).c_str());
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(savedMaster);
    EXPECT_FALSE(savedMap);
    ExpectOldFiles();
    EXPECT_TRUE(SaveAllDefinitions(Wide(master).c_str()));  // and the next save works
}

// The test program runs itself again with a preloaded write() that refuses every write in the
// folder; the child's saves must fail, and the parent finds the old files unchanged.
TEST_F(FailingSaves, WritesRefusedByAPreloadedWrapper) {
    if (const char* under = std::getenv("TALVO_FAIL_WRITES_UNDER")) {
        EXPECT_FALSE(SaveAllDefinitions(Wide(std::string(under) + "/MASTER.INS").c_str()));
        EXPECT_FALSE(SaveInstrumentAssignments(Wide(std::string(under) + "/INSTRMAP.INI").c_str()));
        return;
    }
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const talvotest::ToolRun run = talvotest::RunTool(
        "TALVO_FAIL_WRITES_UNDER='" + dir.path() + "' LD_PRELOAD='" TALVO_FAIL_WRITE_PRELOAD
        "' ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0 '" + self +
        "' --gtest_filter=FailingSaves.WritesRefusedByAPreloadedWrapper 2>&1");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out;
    ExpectOldFiles();
}

}  // namespace
