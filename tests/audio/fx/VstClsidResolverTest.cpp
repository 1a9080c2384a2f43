/*
 * Writes made-up inventory entries to the registry and checks which class id the resolver returns
 * for a saved one. The helpers fill HKEY_LOCAL_MACHINE and HKEY_CLASSES_ROOT, Resolve reads them,
 * and a scripted locator stands in for the user when several entries fit. Registry keys outlive a
 * test, so the fixture deletes them after each one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/fx/VstClsidResolver.h"
#include "platform/user/Dialog.h"
#include "platform/win/Registry.h"

namespace {

// {141AC902-1111-2222-0000-000000000001}: the project's saved id, not registered.
constexpr CLSID kSaved = {0x141AC902, 0x1111, 0x2222, {0, 0, 0, 0, 0, 0, 0, 1}};
// The first two groups decide what fits here: kFirst and kSecond share 141AC902-1111 with kSaved,
// while kOther has 9999 in the second.
constexpr const char16_t* kFirst = u"{141AC902-1111-2222-AAAA-000000000002}";
constexpr const char16_t* kSecond = u"{141AC902-1111-2222-BBBB-000000000003}";
constexpr const char16_t* kOther = u"{141AC902-9999-2222-BBBB-000000000004}";

// A null value name sets the key's default value. A failed ASSERT leaves only this function, so
// the caller carries on.
void SetText(HKEY root, const std::u16string& path, LPCWSTR value, const std::u16string& text) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
    // REG_SZ data is sized in bytes with its terminator: "Other" takes (5 + 1) * 2 = 12.
    RegSetValueExW(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   DWORD((text.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
}

void AddEntry(const std::u16string& subkey, const std::u16string& clsid, const std::u16string& name) {
    const std::u16string path = std::u16string(kVstInventoryKey) + u"\\" + subkey;
    SetText(HKEY_LOCAL_MACHINE, path, u"clsidPlug", clsid);
    SetText(HKEY_LOCAL_MACHINE, path, u"FullName", name);
}

CLSID Id(const char16_t* text) {
    CLSID id{};
    CLSIDFromString(text, &id);
    return id;
}

// Answers the way a user of the locator would, and counts the times it was asked.
struct ScriptedLocator final : IVstPluginLocator {
    INT_PTR answer = IDOK;
    // Zero-based, so 1 picks the second candidate.
    LONG pick = 1;
    int asked = 0;
    std::vector<std::u16string> seen;
    INT_PTR Choose(LPCWSTR, LPCWSTR, const std::vector<std::u16string>& candidates, LONG* selected) override {
        ++asked;
        // A copy, so a test can still read the list after Resolve returns.
        seen = candidates;
        *selected = pick;
        return answer;
    }
};

class VstClsidResolver : public ::testing::Test {
protected:
    void TearDown() override {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"Software\\Fenwirth Music Software\\Fenwirth VST Adapter");
        RegDeleteTreeW(HKEY_CLASSES_ROOT, u"CLSID");
    }
    ScriptedLocator locator;
    // Declared after locator, whose address it takes, so it is destroyed first.
    CVstClsidResolver resolver{&locator};
};

TEST_F(VstClsidResolver, OneFittingEntryIsTakenAndRemembered) {
    AddEntry(u"Reverb", kFirst, u"Big Reverb");
    AddEntry(u"Elsewhere", kOther, u"Other");
    CLSID got{};
    resolver.Resolve(&got, kSaved, u"Reverb");
    EXPECT_TRUE(got == Id(kFirst));
    EXPECT_EQ(locator.asked, 0);
    // The answer now comes from the cache, even with the inventory gone.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kVstInventoryKey);
    // The locator is not needed here either: a lookup would now find nothing and give back kSaved.
    resolver.Resolve(&got, kSaved, u"Reverb");
    EXPECT_TRUE(got == Id(kFirst));
}

TEST_F(VstClsidResolver, SeveralEntriesAskTheLocatorAndCancelKeepsTheRequest) {
    AddEntry(u"Reverb A", kFirst, u"Reverb A");
    AddEntry(u"Reverb B", kSecond, u"Reverb B");
    locator.answer = IDCANCEL;
    CLSID got{};
    resolver.Resolve(&got, kSaved, u"Reverb");
    // The locator sets a selection even when it cancels, so this shows that the answer decides.
    EXPECT_TRUE(got == kSaved);
    EXPECT_EQ(resolver.CachedCount(), 0u);
    EXPECT_EQ(locator.seen.size(), 2u);
    locator.answer = IDOK;
    resolver.Resolve(&got, kSaved, u"Reverb");
    EXPECT_EQ(locator.asked, 2) << "nothing was remembered after the cancel";
    ASSERT_EQ(locator.seen.size(), 2u);
    // Read from the list the locator saw, so the test doesn't depend on the order of the entries.
    EXPECT_TRUE(got == Id(locator.seen[1] == u"Reverb B" ? kSecond : kFirst)) << "the entry picked";
    EXPECT_EQ(resolver.CachedCount(), 1u);
}

TEST_F(VstClsidResolver, IdsThatNeedNoLookupComeBackUnchanged) {
    CLSID got{};
    // Not an adapter id.
    const CLSID plain = {0x12345678, 0x1111, 0x2222, {}};
    resolver.Resolve(&got, plain, u"x");
    EXPECT_TRUE(got == plain);
    // No inventory at all.
    resolver.Resolve(&got, kSaved, u"x");
    // got still held plain, so Resolve must have written the request into it.
    EXPECT_TRUE(got == kSaved);
    // Registered and in the inventory.
    WCHAR text[39];
    StringFromGUID2(kSaved, text, 39);
    SetText(HKEY_CLASSES_ROOT, u"CLSID\\" + std::u16string(text), nullptr, u"Saved");
    AddEntry(u"Saved", text, u"Saved");
    // Fits kSaved's first two groups as well, yet the registered id must win without a question.
    AddEntry(u"Near", kFirst, u"Near");
    resolver.Resolve(&got, kSaved, u"x");
    EXPECT_TRUE(got == kSaved);
    EXPECT_EQ(locator.asked, 0);
}

TEST_F(VstClsidResolver, InventoryHelpersReadWithoutChangingTheCallersTextOnFailure) {
    AddEntry(u"Reverb", kFirst, u"Big Reverb");
    CString clsid = u"keep", name = u"keep";
    EXPECT_TRUE(LookupVstInventoryEntry(u"Reverb", &clsid, &name));
    EXPECT_EQ(clsid, CString(kFirst));
    EXPECT_EQ(name, CString(u"Big Reverb"));
    CString untouched = u"keep";
    EXPECT_FALSE(LookupVstInventoryEntry(u"Missing", &untouched, nullptr));
    EXPECT_EQ(untouched, CString(u"keep"));
    std::vector<std::u16string> names;
    // 14 counts the brace, eight digits, the dash and four digits. The names returned are subkeys,
    // not FullName values.
    EXPECT_EQ(CollectVstInventoryKeys(u"{141ac902-1111", 14, &names), S_OK) << "case is ignored";
    EXPECT_EQ(names, std::vector<std::u16string>{u"Reverb"});
    // The length given is one more than the text's three characters.
    EXPECT_EQ(CollectVstInventoryKeys(u"{14", 4, &names), E_INVALIDARG);
}

}  // namespace
