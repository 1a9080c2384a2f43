// The loop player's module as a host uses it: registered into the test's store, its filter made
// through the COM layer from the path the store gives, and unregistered again.
#include <gtest/gtest.h>

#include <string>

#include "midiplugins/host/MetronomeClickVoice.h"
#include "model/engine/MfxSoftSynth.h"
#include "platform/com/ClassRegistry.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/win/Module.h"
#include "tests/loopdeck/module/ModuleCalls.h"
#include "platform/win/Registry.h"

namespace {

const std::u16string kSynthKey = u"MfxSoftSynths\\{F718845E-BC87-4248-83C4-A9C99294EA63}";

using loopdecktest::CallExport;

// The defaults describe a failed read: rc is never ERROR_SUCCESS unless a call set it so.
struct Value {
    LONG rc = -1;
    DWORD type = 0;
    DWORD bytes = 0;
    std::u16string text;
};

// A null name reads the key's default value. If the key cannot be opened, only rc is set and the
// text stays empty.
Value Read(const std::u16string& path, const WCHAR* name) {
    Value v;
    HKEY key = nullptr;
    if ((v.rc = RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key)) != ERROR_SUCCESS) return v;
    WCHAR buffer[512] = {};
    // One WCHAR of the zeroed buffer is kept back, so the text is terminated even if the stored
    // value is not.
    v.bytes = sizeof buffer - sizeof(WCHAR);
    v.rc = RegQueryValueExW(key, name, nullptr, &v.type, reinterpret_cast<BYTE*>(buffer), &v.bytes);
    RegCloseKey(key);
    v.text = buffer;
    return v;
}

bool KeyExists(const std::u16string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

}  // namespace

TEST(LoopDeckModule, RegistrationListsTheSoftSynthAndUnregistrationRemovesItWithWhatWasAddedBelow) {
    ASSERT_EQ(CallExport("DllRegisterServer"), S_OK);
    const Value description = Read(kSynthKey, u"Description");
    EXPECT_EQ(description.rc, ERROR_SUCCESS);
    EXPECT_EQ(description.type, REG_SZ);
    EXPECT_EQ(description.text, u"LoopDeck");
    // A missing value would read as empty text too, so the result code, type and byte count are
    // checked beside it.
    for (const WCHAR* help : {u"HelpFilePath", u"HelpFileTopic"}) {
        const Value v = Read(kSynthKey, help);
        EXPECT_EQ(v.rc, ERROR_SUCCESS);
        EXPECT_EQ(v.type, REG_SZ);
        EXPECT_EQ(v.bytes, 1u);
        EXPECT_EQ(v.text, u"");
    }
    // The property page is registered as a class but not listed among the soft synths, so a host
    // reading that list does not offer it as an instrument.
    EXPECT_FALSE(KeyExists(u"MfxSoftSynths\\{28085140-B1EC-4ADA-A6EB-3B9E2223402C}"));
    EXPECT_EQ(Read(u"CLSID\\{F718845E-BC87-4248-83C4-A9C99294EA63}", nullptr).text, u"LoopDeck");
    EXPECT_EQ(Read(u"CLSID\\{28085140-B1EC-4ADA-A6EB-3B9E2223402C}", nullptr).text, u"LoopDeck Properties");
    EXPECT_EQ(Read(u"CLSID\\{F718845E-BC87-4248-83C4-A9C99294EA63}\\InprocServer32", u"ThreadingModel").text, u"Both");

    // The filter comes from the module the store names; it answers the player's faces.
    IUnknown* made = nullptr;
    // COM finds the module through the entries written above, so registration has to come first.
    ASSERT_EQ(CoCreateInstance(CLSID_LoopDeck, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&made)),
              S_OK);
    ILoopDeck* deck = nullptr;
    ASSERT_EQ(made->QueryInterface(IID_ILoopDeck, reinterpret_cast<void**>(&deck)), S_OK);
    EXPECT_EQ(deck->put_MetronomeGain(3.5f), S_OK);
    float gain = 0;
    EXPECT_EQ(deck->get_MetronomeGain(&gain), S_OK);
    // A gain of 3.5 is accepted without an error but stored as 2.0: the setter limits the value
    // and does not refuse it.
    EXPECT_EQ(gain, 2.0f);
    IMfxSoftSynth* synth = nullptr;
    // This query starts from the player's face and the next one from the first pointer, so both
    // ways into the object are tried.
    ASSERT_EQ(deck->QueryInterface(IID_IMfxSoftSynth, reinterpret_cast<void**>(&synth)), S_OK);
    IBaseFilter* filter = nullptr;
    ASSERT_EQ(made->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter)), S_OK);
    CLSID id = GUID_NULL;
    EXPECT_EQ(filter->GetClassID(&id), S_OK);
    EXPECT_EQ(id, CLSID_LoopDeck);
    filter->Release();
    synth->Release();
    deck->Release();
    // The page comes from the same module.
    IUnknown* page = nullptr;
    EXPECT_EQ(CoCreateInstance({0x28085140, 0xB1EC, 0x4ADA, {0xA6, 0xEB, 0x3B, 0x9E, 0x22, 0x23, 0x40, 0x2C}}, nullptr,
                               CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&page)),
              S_OK);
    if (page) page->Release();
    // The page and the other faces are released by now, so the filter alone keeps the module in
    // use; its last release turns the answer to S_OK.
    EXPECT_EQ(CallExport("DllCanUnloadNow"), S_FALSE);
    made->Release();
    EXPECT_EQ(CallExport("DllCanUnloadNow"), S_OK);

    // A tool's subkeys below the entry go with it.
    HKEY extra = nullptr;
    // Creates both levels at once, so removal has to go deeper than the entry's direct children.
    // The handle is closed at once, before the key is removed.
    ASSERT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, (kSynthKey + u"\\Tool\\Deeper").c_str(), &extra), ERROR_SUCCESS);
    RegCloseKey(extra);
    // Lets COM drop its own hold on the module, now that no object from it is alive.
    CoFreeUnusedLibraries();
    ASSERT_EQ(CallExport("DllUnregisterServer"), S_OK);
    EXPECT_FALSE(KeyExists(kSynthKey));
    EXPECT_FALSE(KeyExists(u"CLSID\\{F718845E-BC87-4248-83C4-A9C99294EA63}"));
    // The shared parent key stays, since entries of other synths may lie below it.
    EXPECT_TRUE(KeyExists(u"MfxSoftSynths"));
    // Unregistering again finds nothing to remove and succeeds.
    EXPECT_EQ(CallExport("DllUnregisterServer"), S_OK);
}
