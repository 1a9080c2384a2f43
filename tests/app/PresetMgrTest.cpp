// Named presets of one class in the settings store: names trimmed and sorted, a preset's bytes
// given back to the target that asks, a replacement only after the user agrees, and sinks told
// only while they hold the manager.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/AppRegKey.h"
#include "app/PresetMgr.h"
#include "midiplugins/synth/PresetManagerHost.h"
#include "tests/support/MessageBoxScript.h"
#include "platform/win/Errors.h"
#include "tests/platform/mfc/FrameworkFixture.h"

namespace {

const GUID kClass = {0x1A2B3C4D, 0x0102, 0x0304, {1, 2, 3, 4, 5, 6, 7, 8}};

struct FakeTarget : IPresetTarget {
    HRESULT SavePresetState(std::vector<BYTE>* bytes) override {
        *bytes = state;
        return S_OK;
    }
    HRESULT LoadPresetState(const BYTE* bytes, DWORD size) override {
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
    static std::vector<std::string> Names(const CPresetMgr& m) {
        std::vector<std::string> out;
        CString name;
        for (int i = 0; m.GetPresetName(i, &name); ++i) out.emplace_back(name.GetString(), name.GetString() + name.GetLength());
        return out;
    }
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
    for (const Save& s : saves) {
        target.state = s.bytes;
        EXPECT_EQ(m->SavePreset(CString(s.typed), FALSE), s.result) << CString(s.typed).GetLength();
    }
    EXPECT_EQ(Names(*m), (std::vector<std::string>{"Alpha", "beta", "gamma"}));
    EXPECT_EQ(sink.listed, 3);

    // A fresh list reads the same from the store.
    m->LoadPresetNames();
    EXPECT_EQ(Names(*m), (std::vector<std::string>{"Alpha", "beta", "gamma"}));
    const char16_t* const sorted[] = {u"Alpha", u"beta", u"gamma"};
    const std::vector<BYTE> bytesOf[] = {{1}, {2, 2}, {3, 3, 3}};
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
    EXPECT_EQ(m->ApplyPreset(3), S_FALSE);

    // A preset the target cannot read changes nothing.
    target.refuse = true;
    target.state = {7};
    EXPECT_EQ(m->ApplyPreset(2), E_FAIL);
    EXPECT_EQ(target.state, std::vector<BYTE>{7});
    EXPECT_EQ(m->GetCurrentPresetIndex(), 1);
    CPresetMgr::Release(m, &sink);
}

TEST_F(PresetMgrTest, AnExistingPresetIsReplacedOnlyWhenTheUserAgrees) {
    FakeTarget target;
    CPresetMgr* m = CPresetMgr::Acquire(kClass, nullptr, &target, &host);
    ASSERT_NE(m, nullptr);
    target.state = {1, 1};
    ASSERT_EQ(m->SavePreset(CString(u"Room"), TRUE), S_OK);
    EXPECT_TRUE(MessageBoxLog().empty()) << "a new name asks nothing";
    struct Answer {
        int answer;
        HRESULT result;
        std::vector<BYTE> kept;
    } const answers[] = {{IDNO, S_FALSE, {1, 1}}, {IDYES, S_OK, {2}}};
    for (const Answer& a : answers) {
        MessageBoxClearLog();
        MessageBoxScriptAnswer(a.answer);
        target.state = {2};
        // Any case names the same preset.
        EXPECT_EQ(m->SavePreset(CString(u"room"), TRUE), a.result);
        EXPECT_EQ(MessageBoxLog().size(), 1u);
        target.state.clear();
        ASSERT_EQ(m->ApplyPreset(0), S_OK);
        EXPECT_EQ(target.state, a.kept) << a.answer;
    }
    EXPECT_EQ(Names(*m), std::vector<std::string>{"Room"});
    CPresetMgr::Release(m, nullptr);
}

TEST_F(PresetMgrTest, UsersOfAClassShareOneManagerAndOnlyHoldersAreTold) {
    FakeTarget first, second;
    CountingSink a, b;
    CPresetMgr* one = CPresetMgr::Acquire(kClass, &a, &first, &host);
    CPresetMgr* two = CPresetMgr::Acquire(kClass, &b, &second, &host);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one, two);
    // The latest target is the one saved from and applied to.
    second.state = {5};
    ASSERT_EQ(two->SavePreset(CString(u"Hall"), FALSE), S_OK);
    EXPECT_EQ(a.listed, 1);
    EXPECT_EQ(b.listed, 1);
    CPresetMgr::Release(two, &b);
    first.state = {6};
    ASSERT_EQ(one->SavePreset(CString(u"Club"), FALSE), S_OK);
    EXPECT_EQ(a.listed, 2);
    EXPECT_EQ(b.listed, 1);
    EXPECT_EQ(one->DeletePreset(CString(u"hall")), S_OK);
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

}  // namespace
