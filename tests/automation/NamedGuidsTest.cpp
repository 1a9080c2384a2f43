/*
 * Exercises the table of named GUIDs, which is filled from a resource library, and the byte order
 * used for maps keyed by GUID. The fixture loads the library and builds a fresh table for each
 * test, so entries made or deleted in one test do not show in another. The table must be released
 * before the library is unloaded. The last two tests stand apart from the fixture: one tries
 * creation without a library, the other compares GUID keys pair by pair.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>
#include <string>

#include "automation/ConnectionAttributes.h"
#include "automation/NamedGuidTable.h"
#include "automation/ServerSupport.h"
#include "platform/win/Module.h"

namespace fwauto {
namespace {

std::u16string NameOf(INamedGuids* names, GUID id) {
    ComPtr<INamedGuid> entry;
    if (names->Find(&id, &entry) != S_OK) return u"<none>";
    LPWSTR text = nullptr;
    entry->GetName(&text);
    std::u16string out(text);
    // The text is the caller's to free, and has been copied by now.
    CoTaskMemFree(text);
    return out;
}

struct NamedGuids : ::testing::Test {
    HMODULE resources = LoadLibraryW(u"ZIZIZU14.DLL");
    ComPtr<INamedGuids> names;
    void SetUp() override {
        ASSERT_TRUE(resources) << "the resource library is not beside the tests";
        ASSERT_EQ(S_OK, CreateNamedGuids(resources, &names));
    }
    ~NamedGuids() override {
        // Members are destroyed only after this body, which would be after FreeLibrary, so the
        // table is let go by hand first.
        names = nullptr;
        if (resources) FreeLibrary(resources);
    }
};

TEST_F(NamedGuids, TheTableIsLoadedWithItsNames) {
    unsigned n = 0;
    names->GetCount(&n);
    EXPECT_EQ(kNamedGuidRows, n);
    EXPECT_EQ(u"Track", NameOf(names.Get(), CONTAINER_TRACK));
    EXPECT_EQ(u"Bus", NameOf(names.Get(), CONTAINER_BUS));
    EXPECT_EQ(u"Audio Parameter", NameOf(names.Get(), CONNTYPE_AUDIO_PARAM));
    // Rows that share a string id share the name.
    const GUID surround = {0x825E90C9, 0x9F03, 0x4873, {0x85, 0xBF, 0x94, 0xAB, 0xCD, 0x6D, 0x06, 0xD2}};
    // A different GUID from the one above, so equal names cannot come from finding the same row
    // twice.
    const GUID sendSurround = {0x638B2CDA, 0x96FB, 0x412B, {0x81, 0xE0, 0xCB, 0x98, 0x98, 0xB6, 0xAE, 0xBC}};
    EXPECT_EQ(NameOf(names.Get(), surround), NameOf(names.Get(), sendSurround));
    // Every listed GUID is one the attribute entries know.
    ComPtr<IEnumNamedGuids> e;
    ASSERT_EQ(S_OK, names->Enum(&e));
    INamedGuid* entry = nullptr;
    unsigned listed = 0;
    // Asks for one entry at a time, which is why the fetched count may be null; anything but S_OK
    // ends the loop. Each entry arrives with a reference that the loop releases.
    while (e->Next(1, &entry, nullptr) == S_OK) {
        GUID id;
        entry->GetID(&id);
        // GuidToIndex gives 0 for a GUID it does not know.
        EXPECT_NE(0, GuidToIndex(id));
        entry->Release();
        ++listed;
    }
    EXPECT_EQ(kNamedGuidRows, listed);
}

TEST_F(NamedGuids, CreateFindAndDelete) {
    GUID unknown = {0x1, 2, 3, {4}};
    ComPtr<INamedGuid> entry;
    EXPECT_EQ(S_FALSE, names->Find(&unknown, &entry));
    GUID listed = CONTAINER_TRACK;
    // A listed GUID cannot be given a second name, and the output stays empty.
    EXPECT_EQ(E_INVALIDARG, names->Create(&listed, const_cast<LPWSTR>(u"x"), &entry));
    EXPECT_FALSE(entry);
    GUID none = GUID_NULL;
    // GUID_NULL asks the table to choose a new id, which is read back from the entry.
    ASSERT_EQ(S_OK, names->Create(&none, const_cast<LPWSTR>(u"Fresh"), &entry));
    GUID fresh;
    entry->GetID(&fresh);
    EXPECT_NE(GUID_NULL, fresh);
    EXPECT_EQ(u"Fresh", NameOf(names.Get(), fresh));
    entry = nullptr;
    ComPtr<INamedGuid> found;
    ASSERT_EQ(S_OK, names->Find(&listed, &found));
    ASSERT_EQ(S_OK, names->Delete(found.Get()));
    // found keeps the entry itself alive, but it is no longer listed, so deleting it again fails.
    EXPECT_EQ(E_FAIL, names->Delete(found.Get()));
    unsigned n = 0;
    names->GetCount(&n);
    EXPECT_EQ(kNamedGuidRows, n);  // one made, one deleted
}

TEST_F(NamedGuids, CachedEntriesDoNotHoldTheServer) {
    // Taken after SetUp, so whatever the table itself holds is already in the number and only the
    // entry handed out can change it.
    const LONG before = ModuleLockCount();
    ComPtr<INamedGuid> entry;
    GUID track = CONTAINER_TRACK;
    ASSERT_EQ(S_OK, names->Find(&track, &entry));
    EXPECT_EQ(before + 1, ModuleLockCount());  // an entry held from outside counts
    entry = nullptr;
    EXPECT_EQ(before, ModuleLockCount());
}

TEST(NamedGuidsWithoutResources, CreationFails) {
    // Starts as a pointer that is not null, to show that failed creation clears it.
    INamedGuids* names = reinterpret_cast<INamedGuids*>(1);
    EXPECT_EQ(E_FAIL, CreateNamedGuids(nullptr, &names));
    EXPECT_EQ(nullptr, names);
}


// The maps keyed by GUID keep the bytes' order (saved records and enumerations follow it): each
// byte position decides on its own, the earlier one first, whatever the host's word order.
TEST(GuidKeys, OrderAsTheirBytes) {
    // Builds a GUID by position in memory, not by field, so a key is the same row of bytes on any
    // host even though Data1 then reads as a different number.
    auto bytes = [](std::initializer_list<std::pair<int, unsigned char>> set) {
        GUID g{};
        for (auto [at, v] : set) reinterpret_cast<unsigned char*>(&g)[at] = v;
        return g;
    };
    std::vector<GUID> keys;
    for (int at = 0; at < 16; ++at) {
        keys.push_back(bytes({{at, 1}}));
        keys.push_back(bytes({{at, 0xFF}}));
        // The positions at and 15 - at add up to an odd number, so they are never the same byte.
        // For at = 0 the key has 0x80 in byte 0 and 0x7F in byte 15; for at = 15 it is the other
        // way round. Values from 0x80 up would sort wrongly if bytes were compared as signed.
        keys.push_back(bytes({{at, 0x80}, {15 - at, 0x7F}}));
    }
    keys.push_back(GUID{});
    keys.push_back(bytes({{3, 1}, {4, 0xFF}}));  // Data1's last byte against Data2's first
    keys.push_back(bytes({{7, 1}, {8, 0xFF}}));  // the two halves' meeting place
    const GuidBytesLess less;
    for (const GUID& a : keys)
        for (const GUID& b : keys) {
            // memcmp compares unsigned bytes from the first on, which is the order wanted. Each
            // key also meets itself here: memcmp gives 0, so less must be false, as an ordered map
            // requires.
            const int byBytes = std::memcmp(&a, &b, sizeof(GUID));
            EXPECT_EQ(less(a, b), byBytes < 0);
        }
}

}  // namespace
}  // namespace fwauto
