// The preset host: the current preset of each instance with its edited mark, the project chunk
// in key order without the kinds that are never stored, the recent names of a class in the
// settings store, and the application's state there.
#include "midiplugins/synth/PresetManagerHost.h"

#include <gtest/gtest.h>

#include <cstring>

#include "foundation/persist/PersistArchive.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Stream.h"
#include "tests/midiplugins/synth/RackFakes.h"

using racktest::Id;

namespace {

// Captures what the host writes by letting it save into a growable memory stream. The stream
// position after Save is the chunk's size, so it has to be read before the rewind. The rewind in
// turn comes before Read, which would otherwise start at the end and get nothing.
std::vector<BYTE> Saved(CPresetManagerHost& host) {
    ComPtr<IStream> stream;
    CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    EXPECT_EQ(S_OK, host.GetPersistStreamFace()->Save(stream.Get(), FALSE));
    ULARGE_INTEGER end{};
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &end);
    std::vector<BYTE> bytes(static_cast<size_t>(end.QuadPart));
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
    return bytes;
}

// The counterpart of Saved: puts the bytes into a new stream and hands it to Load. Write leaves
// the position at the end, so without the Seek the host would find no data. The result of Load
// goes back unchanged for the test to judge.
HRESULT Loaded(CPresetManagerHost& host, const std::vector<BYTE>& bytes) {
    ComPtr<IStream> stream;
    CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    return host.GetPersistStreamFace()->Load(stream.Get());
}

TEST(PresetManagerHost, AnEditedPresetCarriesAStarUnlessTheFlagIsAskedFor) {
    CPresetManagerHost host(u"Software\\Test");
    const GUID cls = Id(1), inst = Id(2);
    std::u16string name = u"unchanged";
    // A pair with no current preset answers S_FALSE, which is a success code, and leaves the
    // caller's string alone. A caller that tests only FAILED would go on with its old text.
    EXPECT_EQ(S_FALSE, host.GetPresetName(&cls, &inst, &name, nullptr));
    EXPECT_EQ(u"unchanged", name);
    ASSERT_EQ(S_OK, host.SetCurrentPreset(&cls, &inst, 0, u"Lead", 1));
    ASSERT_EQ(S_OK, host.GetPresetName(&cls, &inst, &name, nullptr));
    EXPECT_EQ(u"Lead*", name);
    // Passing a place for the flag changes the name as well: the edited mark then comes back as 1
    // and the name without its star. With a null pointer the star is the sole sign of an edit.
    DWORD modified = 0;
    ASSERT_EQ(S_OK, host.GetPresetName(&cls, &inst, &name, &modified));
    EXPECT_EQ(u"Lead", name);
    EXPECT_EQ(1u, modified);
    EXPECT_EQ(E_POINTER, host.GetPresetName(&cls, &inst, nullptr, nullptr));
}

TEST(PresetManagerHost, TheChunkHoldsTheStoredKindsInKeyOrderAndComesBackUnedited) {
    CPresetManagerHost host(u"Software\\Test");
    const GUID low = Id(1), high = Id(9), a = Id(3), b = Id(4);
    // The presets are set out of key order, the high class first, so the order found in the chunk
    // cannot be the order of the calls. Class compares before instance: (low,a), (low,b),
    // (high,a).
    host.SetCurrentPreset(&high, &a, 0, u"Pad", 1);
    host.SetCurrentPreset(&low, &b, 3, u"Bass", 0);
    host.SetCurrentPreset(&low, &a, 0, u"Keys", 0);
    host.SetCurrentPreset(&low, &high, 1, u"Filter", 0);  // kinds 1 and 2 are never stored
    host.SetCurrentPreset(&high, &b, 2, u"Other", 0);
    const std::vector<BYTE> bytes = Saved(host);

    CPresetManagerHost loaded(u"Software\\Test");
    ASSERT_EQ(S_OK, Loaded(loaded, bytes));
    std::u16string name;
    // Seven is neither of the flag's values used here, so the zero found below must have been
    // written by the call. "Pad" was edited when it was saved, and loading drops that mark.
    DWORD modified = 7;
    ASSERT_EQ(S_OK, loaded.GetPresetName(&high, &a, &name, &modified));
    EXPECT_EQ(u"Pad", name);
    EXPECT_EQ(0u, modified);
    EXPECT_EQ(S_FALSE, loaded.GetPresetName(&low, &high, &name, nullptr));
    EXPECT_EQ(S_FALSE, loaded.GetPresetName(&high, &b, &name, nullptr));

    // The payload: N = 3, then (instance, class, name, kind) for (low,a), (low,b), (high,a).
    const std::string text(bytes.begin(), bytes.end());
    // The explicit length keeps the closing zero in the searched text. A string built from the
    // literal alone would end before it and could also match the start of a longer name.
    const size_t keys = text.find(std::string("Keys\0", 5)), bass = text.find(std::string("Bass\0", 5)),
                 pad = text.find(std::string("Pad\0", 4));
    // Has to stop the test on failure, because the position of "Keys" is used below to index into
    // the bytes.
    ASSERT_NE(std::string::npos, keys);
    EXPECT_LT(keys, bass);
    EXPECT_LT(bass, pad);
    EXPECT_EQ(std::string::npos, text.find("Filter"));
    GUID firstInstance{};
    // Four bytes and two 16-byte ids stand in front of the first name's text, so the record starts
    // 36 bytes before "Keys". The first 16 of those are the instance id.
    std::memcpy(&firstInstance, &bytes[keys - 4 - 32], 16);
    EXPECT_EQ(a, firstInstance) << "the instance id comes before the class id";
    // The first host had "Pad" marked as edited and the loaded one does not, yet both save the
    // same bytes: the mark is no part of the chunk.
    EXPECT_EQ(bytes, Saved(loaded));
}

TEST(PresetManagerHost, RecentNamesMoveToTheFrontKeepEightAndLiveInTheSettingsStore) {
    const GUID cls = Id(5), inst = Id(6);
    int anything = 0;
    auto* manager = reinterpret_cast<CPresetMgr*>(&anything);  // only its address is kept
    {
        CPresetManagerHost host(u"Software\\Test");
        host.AddManager(&cls, &inst, manager);
        const GUID other = Id(7);
        // The class is known and the instance is not. Managers are looked up by the pair, so a
        // matching class alone is not enough.
        EXPECT_EQ(E_UNEXPECTED, host.OnManagerReleased(&cls, &other)) << "no manager for the pair";
        std::vector<std::u16string> names;
        EXPECT_EQ(S_FALSE, host.GetRecentNames(&cls, &names)) << "no list in the store yet";
        // Setting a preset does not by itself enter it in the recent list. The name that is
        // current when the manager is released is the one recorded, so each step here is a set
        // followed by a release.
        host.SetCurrentPreset(&cls, &inst, 0, u"first", 0);
        ASSERT_EQ(S_OK, host.OnManagerReleased(&cls, &inst));
        // With "first" already listed, names 2 to 9 bring the total to nine. The list holds eight,
        // so the oldest, "first", falls off the end.
        for (int i = 2; i <= 9; ++i) {
            host.SetCurrentPreset(&cls, &inst, 0, u"name " + std::u16string(1, char16_t(u'0' + i)), 0);
            ASSERT_EQ(S_OK, host.OnManagerReleased(&cls, &inst));
        }
        // Differs from "name 5" in case only. The two count as one name: the old entry goes, the
        // new spelling takes the front, and the list stays at eight without losing "name 2".
        host.SetCurrentPreset(&cls, &inst, 0, u"NAME 5", 0);
        ASSERT_EQ(S_OK, host.OnManagerReleased(&cls, &inst));
        ASSERT_EQ(S_OK, host.GetRecentNames(&cls, &names));
        EXPECT_EQ((std::vector<std::u16string>{u"NAME 5", u"name 9", u"name 8", u"name 7", u"name 6", u"name 4",
                                               u"name 3", u"name 2"}),
                  names);
        ASSERT_EQ(S_OK, host.SaveRecentNames(nullptr));
        host.RemoveManager(&cls, &inst);
        EXPECT_EQ(E_UNEXPECTED, host.OnManagerReleased(&cls, &inst));
    }
    CPresetManagerHost again(u"Software\\Test");
    std::vector<std::u16string> names;
    ASSERT_EQ(S_OK, again.GetRecentNames(&cls, &names));
    ASSERT_EQ(8u, names.size());
    EXPECT_EQ(u"NAME 5", names.front());
    // The current preset is "name 9" and the deletion names "Name 9", so this match ignores case
    // too. The deletion has to take the name out of the recent list and also clear the instance's
    // current preset.
    again.SetCurrentPreset(&cls, &inst, 0, u"name 9", 0);
    ASSERT_EQ(S_OK, again.OnPresetDeleted(&cls, &inst, u"Name 9"));
    // No SaveRecentNames was called after the deletion and the host that made it is still alive,
    // so a new host can see seven names only if OnPresetDeleted wrote the list itself.
    CPresetManagerHost third(u"Software\\Test");
    ASSERT_EQ(S_OK, third.GetRecentNames(&cls, &names));
    EXPECT_EQ(7u, names.size());
    std::u16string name;
    EXPECT_EQ(S_FALSE, again.GetPresetName(&cls, &inst, &name, nullptr));
}

// A view closed with no preset chosen releases its manager with the nameless entry the manager
// made when it opened: the list, absent or not, holds only the presets chosen.
TEST(PresetManagerHost, AManagerReleasedWithNoPresetChosenAddsNoNameToTheRecentList) {
    const GUID cls = Id(11), inst = Id(12);
    int anything = 0;
    auto* manager = reinterpret_cast<CPresetMgr*>(&anything);  // only its address is kept
    // A key of its own, because the checks below need a store in which no list was written by
    // another test.
    CPresetManagerHost host(u"Software\\TestUnchosen");
    host.AddManager(&cls, &inst, manager);
    host.SetCurrentPreset(&cls, &inst, 0, std::u16string(), 0);
    ASSERT_EQ(S_OK, host.OnManagerReleased(&cls, &inst));
    std::vector<std::u16string> names;
    EXPECT_EQ(S_FALSE, host.GetRecentNames(&cls, &names)) << "still no list";
    EXPECT_TRUE(names.empty());
    ASSERT_EQ(S_OK, host.SaveRecentNames(nullptr));
    {
        CPresetManagerHost reread(u"Software\\TestUnchosen");
        EXPECT_NE(S_OK, reread.GetRecentNames(&cls, &names)) << "nothing written for the class";
    }
    host.SetCurrentPreset(&cls, &inst, 0, u"chosen", 0);
    ASSERT_EQ(S_OK, host.OnManagerReleased(&cls, &inst));
    // The same nameless release, now with a list present: it must neither add an empty entry nor
    // disturb "chosen".
    host.SetCurrentPreset(&cls, &inst, 0, std::u16string(), 0);
    ASSERT_EQ(S_OK, host.OnManagerReleased(&cls, &inst));
    ASSERT_EQ(S_OK, host.GetRecentNames(&cls, &names));
    EXPECT_EQ(std::vector<std::u16string>{u"chosen"}, names);
}

TEST(PresetManagerHost, TheApplicationsStateComesBackFromTheSettingsStore) {
    const GUID cls = Id(8), inst = Id(9);
    {
        CPresetManagerHost app(u"Software\\Test");
        // The name holds a character beyond the Western code page, so it comes back whole only if
        // the store keeps the full text.
        app.SetCurrentPreset(&cls, &inst, 0, u"Warm \u266A", 0);
        ASSERT_EQ(S_OK, app.SaveDefaultState());
    }
    CPresetManagerHost app(u"Software\\Test");
    ASSERT_EQ(S_OK, app.LoadDefaultState());
    std::u16string name;
    ASSERT_EQ(S_OK, app.GetPresetName(&cls, &inst, &name, nullptr));
    EXPECT_EQ(u"Warm \u266A", name);
}

}  // namespace

namespace {

// A path as deep as the store allows, ending in the "PresetMRU" key: the class keys below it
// cannot be made.
std::u16string DeepestAppKey() {
    // "Software" and 510 levels below it make 511, and the "PresetMRU" key is the 512th, the
    // deepest the registry permits. A class key under it would be the 513th and is refused.
    std::u16string key = u"Software";
    for (int i = 0; i < 510; ++i) key += u"\\d";
    return key;
}

TEST(PresetManagerHost, RecentNamesTheStoreRefusesAreReportedNotLostQuietly) {
    const GUID cls = Id(10), inst = Id(11);
    int anything = 0;
    CPresetManagerHost host(DeepestAppKey());
    host.AddManager(&cls, &inst, reinterpret_cast<CPresetMgr*>(&anything));
    host.SetCurrentPreset(&cls, &inst, 0, u"Deep", 0);
    // Recording the name succeeds even though it cannot be stored. The refusal shows first in
    // SaveRecentNames, whose result a caller therefore has to look at.
    ASSERT_EQ(S_OK, host.OnManagerReleased(&cls, &inst));
    const HRESULT hr = host.SaveRecentNames(nullptr);
    EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
    EXPECT_NE(E_FAIL, hr) << "the PresetMRU key itself was made; its class key was refused";
}

}  // namespace
