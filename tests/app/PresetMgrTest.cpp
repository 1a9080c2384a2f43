// Named presets of one class in the settings store: names trimmed and sorted, a preset's bytes
// given back to the target that asks, a replacement only after the user agrees, and sinks told
// only while they hold the manager.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "app/AppRegKey.h"
#include "app/PresetMgr.h"
#include "midiplugins/synth/PresetManagerHost.h"
#include "tests/support/MessageBoxScript.h"
#include "platform/win/Errors.h"
#include "platform/win/Registry.h"
#include "platform/win/Text.h"
#include "tests/platform/mfc/FrameworkFixture.h"

namespace {

// Its braced text form is spelled out again in ClassFolder(), where the last eight bytes print as
// 0102-030405060708, so a change here needs the same change there.
const GUID kClass = {0x1A2B3C4D, 0x0102, 0x0304, {1, 2, 3, 4, 5, 6, 7, 8}};

// Keeps the bytes both ways: a save copies state out, a load overwrites it. Tests set state before
// a save and clear it before ApplyPreset, so matching bytes can only have come from the store.
struct FakeTarget : IPresetTarget {
    HRESULT SavePresetState(std::vector<BYTE>* bytes) override {
        *bytes = state;
        return S_OK;
    }
    HRESULT LoadPresetState(const BYTE* bytes, DWORD size) override {
        // Returns before the assignment, so a refused load leaves state as it was.
        if (refuse) return E_FAIL;
        state.assign(bytes, bytes + size);
        return S_OK;
    }
    std::vector<BYTE> state;
    bool refuse = false;
};

struct CountingSink : IAdviseNewPreset {
    void OnPresetLoaded() override { ++loaded; }
    void OnPresetListChanged() override { ++listed; }
    void OnPresetNameChanged() override { ++named; }
    int loaded = 0, listed = 0, named = 0;
};

// The base fixture is set up first and torn down last, so the store is cleared while it is still
// up. Clearing at both ends also covers a run that stopped before its TearDown.
class PresetMgrTest : public talvotest::FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        ClearStore();
    }
    void TearDown() override {
        ClearStore();
        FrameworkTest::TearDown();
    }
    static void ClearStore() {
        CAppRegKey root(nullptr, TRUE);
        root.DeleteSubTree(u"Presets");
    }
    // Asks for indices from 0 until GetPresetName fails, so the list comes back in the manager's
    // own order. Each UTF-16 unit is narrowed to one char, which suits ASCII names only.
    static std::vector<std::string> Names(const CPresetMgr& m) {
        std::vector<std::string> out;
        CString name;
        for (int i = 0; m.GetPresetName(i, &name); ++i) out.emplace_back(name.GetString(), name.GetString() + name.GetLength());
        return out;
    }
    // Managers are handed its address, so each test releases its manager before the fixture goes.
    CPresetManagerHost host{std::u16string(CAppRegKey::Path())};
};

TEST_F(PresetMgrTest, NamesAreTrimmedSortedAndEachPresetGivesItsBytesBack) {
    FakeTarget target;
    CountingSink sink;
    CPresetMgr* m = CPresetMgr::Acquire(kClass, &sink, &target, &host);
    ASSERT_NE(m, nullptr);
    m->InitCurrentPresetEntry();
    struct Save {
        const char16_t* typed;
        std::vector<BYTE> bytes;
        HRESULT result;
    } const saves[] = {
        {u"beta", {2, 2}, S_OK},
        {u"Alpha", {1}, S_OK},
        {u"**  gamma ", {3, 3, 3}, S_OK},
        {u"", {9}, E_INVALIDARG},
        {u" * ", {9}, E_INVALIDARG},
    };
    // The names are typed out of order, so the sorted list cannot be mere insertion order. "**
    // gamma " loses its stars and spaces and becomes "gamma"; " * " trims to nothing and is
    // refused just as the empty name is.
    for (const Save& s : saves) {
        target.state = s.bytes;
        EXPECT_EQ(m->SavePreset(CString(s.typed), FALSE), s.result) << CString(s.typed).GetLength();
    }
    EXPECT_EQ(Names(*m), (std::vector<std::string>{"Alpha", "beta", "gamma"}));
    // One call for each save that worked; the two refused names told the sink nothing.
    EXPECT_EQ(sink.listed, 3);

    // A fresh list reads the same from the store.
    m->LoadPresetNames();
    EXPECT_EQ(Names(*m), (std::vector<std::string>{"Alpha", "beta", "gamma"}));
    const char16_t* const sorted[] = {u"Alpha", u"beta", u"gamma"};
    const std::vector<BYTE> bytesOf[] = {{1}, {2, 2}, {3, 3, 3}};
    // The order is neither ascending nor the order of saving, and it ends on 1, which is the
    // current index expected after the refused load below.
    for (int i : {2, 0, 1}) {
        target.state.clear();
        ASSERT_EQ(m->ApplyPreset(i), S_OK);
        EXPECT_EQ(target.state, bytesOf[i]) << i;
        EXPECT_EQ(m->GetCurrentPresetIndex(), i);
        CString current;
        ASSERT_TRUE(m->GetCurrentName(&current));
        EXPECT_TRUE(current == CString(sorted[i])) << i;
    }
    EXPECT_EQ(sink.loaded, 3);
    // Three presets have indices 0 to 2, so 3 is the first one past the end: S_FALSE, not an error
    // code.
    EXPECT_EQ(m->ApplyPreset(3), S_FALSE);

    // A preset the target cannot read changes nothing.
    target.refuse = true;
    target.state = {7};
    EXPECT_EQ(m->ApplyPreset(2), E_FAIL);
    EXPECT_EQ(target.state, std::vector<BYTE>{7});
    // Still 1 from the last good ApplyPreset: the current index moves only once the target has
    // taken the bytes.
    EXPECT_EQ(m->GetCurrentPresetIndex(), 1);
    CPresetMgr::Release(m, &sink);
}

TEST_F(PresetMgrTest, AnExistingPresetIsReplacedOnlyWhenTheUserAgrees) {
    FakeTarget target;
    CPresetMgr* m = CPresetMgr::Acquire(kClass, nullptr, &target, &host);
    ASSERT_NE(m, nullptr);
    target.state = {1, 1};
    // TRUE asks before an existing preset is replaced; FALSE, as in the other tests, replaces
    // without asking.
    ASSERT_EQ(m->SavePreset(CString(u"Room"), TRUE), S_OK);
    EXPECT_TRUE(MessageBoxLog().empty()) << "a new name asks nothing";
    struct Answer {
        int answer;
        HRESULT result;
        std::vector<BYTE> kept;
    } const answers[] = {{IDNO, S_FALSE, {1, 1}}, {IDYES, S_OK, {2}}};
    // IDNO has to come first: it expects the {1, 1} of the first save, which the IDYES round then
    // overwrites with {2}.
    for (const Answer& a : answers) {
        MessageBoxClearLog();
        MessageBoxScriptAnswer(a.answer);
        target.state = {2};
        // Any case names the same preset.
        EXPECT_EQ(m->SavePreset(CString(u"room"), TRUE), a.result);
        EXPECT_EQ(MessageBoxLog().size(), 1u);
        // Cleared so that the comparison sees what the store kept, not the {2} just offered.
        target.state.clear();
        ASSERT_EQ(m->ApplyPreset(0), S_OK);
        EXPECT_EQ(target.state, a.kept) << a.answer;
    }
    // Still one entry, with the spelling of the first save, although the replacement was typed
    // "room".
    EXPECT_EQ(Names(*m), std::vector<std::string>{"Room"});
    CPresetMgr::Release(m, nullptr);
}

TEST_F(PresetMgrTest, UsersOfAClassShareOneManagerAndOnlyHoldersAreTold) {
    FakeTarget first, second;
    CountingSink a, b;
    CPresetMgr* one = CPresetMgr::Acquire(kClass, &a, &first, &host);
    // The second Acquire hands back the same manager, adds a sink and makes its own target the
    // current one.
    CPresetMgr* two = CPresetMgr::Acquire(kClass, &b, &second, &host);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one, two);
    // The latest target is the one saved from and applied to.
    second.state = {5};
    ASSERT_EQ(two->SavePreset(CString(u"Hall"), FALSE), S_OK);
    EXPECT_EQ(a.listed, 1);
    EXPECT_EQ(b.listed, 1);
    // Drops sink b and the second target; the manager lives on for its first holder.
    CPresetMgr::Release(two, &b);
    // The second target still holds {5}, so the {6} read back for Club at the end shows that the
    // save went to the first target again.
    first.state = {6};
    ASSERT_EQ(one->SavePreset(CString(u"Club"), FALSE), S_OK);
    EXPECT_EQ(a.listed, 2);
    EXPECT_EQ(b.listed, 1);
    EXPECT_EQ(one->DeletePreset(CString(u"hall")), S_OK);
    // "hall" has already removed "Hall", whatever the case. Deleting a missing name gives S_FALSE
    // and tells no sink, hence 3 below: two saves and one delete.
    EXPECT_EQ(one->DeletePreset(CString(u"Hall")), S_FALSE);
    EXPECT_EQ(Names(*one), std::vector<std::string>{"Club"});
    EXPECT_EQ(a.listed, 3);
    CPresetMgr::Release(one, &a);
    EXPECT_EQ(CPresetMgr::Acquire(kClass, nullptr, &first, nullptr), nullptr) << "no host, no manager";

    // A new manager of the class finds what the store keeps.
    CPresetMgr* again = CPresetMgr::Acquire(kClass, nullptr, &first, &host);
    ASSERT_NE(again, nullptr);
    again->LoadPresetNames();
    EXPECT_EQ(Names(*again), std::vector<std::string>{"Club"});
    first.state.clear();
    ASSERT_EQ(again->ApplyPreset(0), S_OK);
    EXPECT_EQ(first.state, std::vector<BYTE>{6}) << "Club was saved from the first target";
    CPresetMgr::Release(again, nullptr);
}

// A file that cannot be opened gives "(none)", which keeps it apart from an empty file.
std::string PresetFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string("(none)");
}

// lstat looks at the entry itself, so a symbolic link counts as existing even when its target is
// gone.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Passes no data buffer, as only the type is wanted. A missing key or value gives 0.
DWORD TypeOf(const char16_t* name) {
    CAppRegKey key(CPresetMgr::StoreKey(kClass).GetString(), FALSE);
    DWORD type = 0, size = 0;
    return key.GetKey() && RegQueryValueExW(key.GetKey(), name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS ? type : 0;
}

// Starts 3, 10, 17 and wraps at a byte: index 36 gives 255, index 37 gives 6. As 7 is odd the run
// repeats only after 256 bytes, so shifted or cut data shows up. Pattern(0) is an empty state.
std::vector<BYTE> Pattern(size_t n) {
    std::vector<BYTE> b(n);
    for (size_t i = 0; i < n; ++i) b[i] = BYTE(i * 7 + 3);
    return b;
}

// The folder a class's large presets live in, below the user's settings folder.
std::string ClassFolder() { return talvo::SettingsFolder() + "/Presets/{1A2B3C4D-0102-0304-0102-030405060708}"; }

TEST_F(PresetMgrTest, StatesOf1024BytesAndMoreAreFilesInTheClassFolderDeletedWithThePreset) {
    FakeTarget target;
    CPresetMgr* m = CPresetMgr::Acquire(kClass, nullptr, &target, &host);
    ASSERT_NE(m, nullptr);
    // 1023 and 1024 sit on either side of the limit: the first stays a binary value in the store,
    // the second becomes a string value and a file named after the preset.
    struct Case {
        const char16_t* name;
        size_t size;
        DWORD type;
        bool file;
    } const cases[] = {{u"small", 1023, REG_BINARY, false}, {u"large", 1024, REG_SZ, true}, {u"huge", 300000, REG_SZ, true}};
    for (const Case& c : cases) {
        target.state = Pattern(c.size);
        ASSERT_EQ(m->SavePreset(CString(c.name), FALSE), S_OK) << c.size;
        EXPECT_EQ(TypeOf(c.name), c.type) << c.size;
        const std::string file = ClassFolder() + "/" + Utf16ToUtf8(c.name);
        EXPECT_EQ(Exists(file), c.file) << c.size;
        if (c.file) {
            EXPECT_EQ(PresetFileBytes(file), std::string(target.state.begin(), target.state.end())) << c.size;
        }
    }
    for (const Case& c : cases) {
        target.state.clear();
        // Looked up by name because the sorted list is huge, large, small, not the order of the
        // cases.
        ASSERT_EQ(m->ApplyPreset(m->FindPresetIndex(CString(c.name))), S_OK) << c.size;
        EXPECT_EQ(target.state, Pattern(c.size)) << c.size;
    }
    // A large preset stored again small leaves no file behind; deleting a file preset takes its file.
    target.state = Pattern(10);
    // Ten bytes fall below the limit, so the value turns from a string back into binary and the
    // old file has to go with it.
    ASSERT_EQ(m->SavePreset(CString(u"large"), FALSE), S_OK);
    EXPECT_EQ(TypeOf(u"large"), DWORD(REG_BINARY));
    EXPECT_FALSE(Exists(ClassFolder() + "/large"));
    ASSERT_EQ(m->DeletePreset(CString(u"huge")), S_OK);
    EXPECT_FALSE(Exists(ClassFolder() + "/huge"));
    EXPECT_EQ(Names(*m), (std::vector<std::string>{"large", "small"}));
    CPresetMgr::Release(m, nullptr);
}

TEST_F(PresetMgrTest, NamesAndStoredPathsNeverReachOutsideTheClassFolder) {
    FakeTarget target;
    CountingSink sink;
    CPresetMgr* m = CPresetMgr::Acquire(kClass, &sink, &target, &host);
    ASSERT_NE(m, nullptr);
    const std::string home = talvo::SettingsFolder();
    // Large enough to be stored as a file, so an accepted name would really write one:
    // "../../evil" from the class folder would land in the settings folder itself.
    target.state = Pattern(2000);
    for (const char16_t* name : {u"../../evil", u"a/b", u"a\\b", u"c:x", u"..", u"."}) {
        MessageBoxClearLog();
        EXPECT_EQ(m->SavePreset(CString(name), FALSE), E_INVALIDARG) << Utf16ToUtf8(name);
        ASSERT_EQ(MessageBoxLog().size(), 1u) << Utf16ToUtf8(name);
        EXPECT_EQ(MessageBoxLog()[0].text.find(u"/Presets"), std::u16string::npos) << "the box names a path";
    }
    EXPECT_FALSE(Exists(home + "/evil"));
    EXPECT_FALSE(Exists(home + "/Presets/evil"));
    EXPECT_TRUE(Names(*m).empty());
    EXPECT_EQ(sink.listed, 0);

    // Values edited to name a file elsewhere, through a link, or one past the cap, load nothing,
    // and deleting them deletes no file but the class folder's own.
    target.state = Pattern(1500);
    // This save also makes the class folder, which the link and the big file below need.
    ASSERT_EQ(m->SavePreset(CString(u"mine"), FALSE), S_OK);
    const std::string outside = home + "/outside.bin", link = ClassFolder() + "/link", big = ClassFolder() + "/big";
    std::ofstream(outside, std::ios::binary) << std::string(2000, 'x');
    ASSERT_EQ(::symlink(outside.c_str(), link.c_str()), 0);
    {
        std::ofstream f(big, std::ios::binary);
        // Writing one byte at offset 16777217 gives a file of 16777218 bytes, just over 16 MiB,
        // without writing out the gap.
        f.seekp((16 << 20) + 1);
        f.put('x');
    }
    {
        // Written straight to the store, behind the manager's back, which is why LoadPresetNames
        // has to run before the names can be found.
        CAppRegKey key(CPresetMgr::StoreKey(kClass).GetString(), TRUE);
        key.WriteString(u"outside", Utf8ToUtf16(outside).c_str());
        // Begins with the class folder's own path yet resolves to outside.bin, so comparing
        // prefixes alone would let it through.
        key.WriteString(u"dotted", Utf8ToUtf16(ClassFolder() + "/../../outside.bin").c_str());
        key.WriteString(u"link", Utf8ToUtf16(link).c_str());
        key.WriteString(u"big", Utf8ToUtf16(big).c_str());
    }
    m->LoadPresetNames();
    for (const char16_t* name : {u"outside", u"dotted", u"link", u"big"}) {
        target.state = {42};
        // An index past the end gives S_FALSE too; the S_OK from the deletes below is what shows
        // that these names were listed.
        EXPECT_EQ(m->ApplyPreset(m->FindPresetIndex(CString(name))), S_FALSE) << Utf16ToUtf8(name);
        EXPECT_EQ(target.state, std::vector<BYTE>{42}) << Utf16ToUtf8(name);
    }
    for (const char16_t* name : {u"outside", u"dotted", u"link"}) EXPECT_EQ(m->DeletePreset(CString(name)), S_OK);
    // All three deleted values led to this file: directly, through the dots and through the link.
    EXPECT_TRUE(Exists(outside)) << "a file outside the folder was deleted";
    EXPECT_EQ(Names(*m), (std::vector<std::string>{"big", "mine"}));
    CPresetMgr::Release(m, &sink);
}

TEST_F(PresetMgrTest, AStoreThatFailsSaysSoAndListsNothing) {
    FakeTarget target;
    CountingSink sink;
    CPresetMgr* m = CPresetMgr::Acquire(kClass, &sink, &target, &host);
    ASSERT_NE(m, nullptr);
    m->InitCurrentPresetEntry();
    // The class folder cannot be made: a file stands where it goes.
    ASSERT_EQ(::mkdir((talvo::SettingsFolder() + "/Presets").c_str(), 0700) == 0 || errno == EEXIST, true);
    // A plain file at the folder's path makes any preset that needs a file fail, here the one of
    // 4096 bytes. The empty state is refused as well, though it is under the limit for files.
    std::ofstream(ClassFolder()) << "in the way";
    struct Case {
        const char* what;
        size_t size;
    } const cases[] = {{"a file that cannot be made", 4096}, {"an empty state", 0}};
    for (const Case& c : cases) {
        MessageBoxClearLog();
        target.state = Pattern(c.size);
        EXPECT_TRUE(FAILED(m->SavePreset(CString(u"Pad"), FALSE))) << c.what;
        ASSERT_EQ(MessageBoxLog().size(), 1u) << c.what;
        EXPECT_NE(MessageBoxLog()[0].text.find(u"Pad"), std::u16string::npos) << c.what;
    }
    EXPECT_TRUE(Names(*m).empty());
    EXPECT_EQ(sink.listed, 0);
    CString current;
    // Passes when there is no current name or when it is empty; only a name left by the failed
    // saves would break it.
    EXPECT_FALSE(m->GetCurrentName(&current) && !current.IsEmpty()) << "a failed store became the current preset";
    EXPECT_EQ(TypeOf(u"Pad"), 0u);
    CPresetMgr::Release(m, &sink);
}

}  // namespace
