// The plug-in registration lists and text values, over registry keys each test seeds afresh.
#include "model/MidiPlugInRegistry.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/com/Unknown.h"

namespace {

// Missing parent keys are made along the way and an existing key is opened. The caller has to
// close the handle.
HKEY Create(HKEY root, const std::u16string& path) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
    return key;
}

// The byte count is stored as given, so a text can be written without its terminator. A failed
// ASSERT leaves only this helper, not the test that called it.
void SetValue(HKEY key, LPCWSTR name, DWORD type, const void* data, DWORD bytes) {
    ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), bytes), ERROR_SUCCESS);
}

// The size includes the terminator: u"x" is stored as 2 units, 4 bytes.
void SetText(HKEY key, LPCWSTR name, const std::u16string& text, DWORD type = REG_SZ) {
    SetValue(key, name, type, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
}

TEST(MidiPlugInRegistry, CountsTheSubkeysOnly) {
    EXPECT_EQ(CountMidiFilterPlugIns(), 0);  // no key at all
    EXPECT_EQ(CountMfxSoftSynths(), 0);
    HKEY synths = Create(HKEY_CLASSES_ROOT, u"MfxSoftSynths");
    for (const char16_t* id : {u"{A}", u"{B}", u"{C}"}) RegCloseKey(Create(synths, id));
    RegCloseKey(Create(synths, u"{A}\\Below"));  // keys below the subkeys do not count
    // Values sit beside the subkeys, so a count that mixed the two would give 5 instead of 3.
    SetText(synths, u"One", u"x");
    SetText(synths, u"Two", u"y");
    RegCloseKey(synths);
    EXPECT_EQ(CountMfxSoftSynths(), 3);
    HKEY filters = Create(HKEY_LOCAL_MACHINE, u"Software\\Fenwirth Music Software\\MIDI Filters");
    RegCloseKey(Create(filters, u"{D}"));
    RegCloseKey(filters);
    EXPECT_EQ(CountMidiFilterPlugIns(), 1);
}

TEST(MidiPlugInRegistry, ReadsOnlyTextsThatFit) {
    HKEY key = Create(HKEY_CLASSES_ROOT, u"MfxSoftSynths\\{A}");
    // 259 characters and the terminator fill 260 units, the longest text accepted; the 260
    // characters of TooLong need 261 and are refused.
    const std::u16string longest(259, u'd');
    SetText(key, u"Description", longest);
    SetText(key, u"TooLong", std::u16string(260, u'e'));
    SetText(key, u"Empty", u"");
    SetText(key, u"Expand", u"%TEMP%\\x.hlp", REG_EXPAND_SZ);
    const DWORD number = 7;
    SetValue(key, u"Number", REG_DWORD, &number, sizeof number);
    const char16_t bare[3] = {u'a', u'b', u'c'};  // stored without a terminator
    // These 6 bytes hold no terminator, so the reader has to supply one before the result can be
    // read as a string.
    SetValue(key, u"Bare", REG_SZ, bare, sizeof bare);

    LPWSTR text = nullptr;
    ASSERT_EQ(ReadRegStringValue(key, u"Description", &text), S_OK);
    EXPECT_EQ(std::u16string(text), longest);
    // The text belongs to the caller and is freed before the pointer is reused.
    CoTaskMemFree(text);
    ASSERT_EQ(ReadRegStringValue(key, u"Empty", &text), S_OK);
    EXPECT_EQ(std::u16string(text), u"");
    CoTaskMemFree(text);
    ASSERT_EQ(ReadRegStringValue(key, u"Bare", &text), S_OK);
    EXPECT_EQ(std::u16string(text), u"abc");
    CoTaskMemFree(text);
    for (const char16_t* name : {u"TooLong", u"Expand", u"Number", u"Missing"}) {
        SCOPED_TRACE(std::string(name, name + std::char_traits<char16_t>::length(name)));
        // A marker address that is compared but not dereferenced: a failed read must leave the
        // output pointer alone.
        LPWSTR untouched = reinterpret_cast<LPWSTR>(0x1);
        EXPECT_EQ(ReadRegStringValue(key, name, &untouched), E_FAIL);
        EXPECT_EQ(untouched, reinterpret_cast<LPWSTR>(0x1));
    }
    RegCloseKey(key);
}

}  // namespace
