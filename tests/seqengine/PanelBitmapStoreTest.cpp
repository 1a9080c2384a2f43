// The panel bitmap list: chunks by hand, a round trip, and damaged lists that stop reading.
#include "seqengine/PanelBitmapStore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/mfc/MemFile.h"

namespace {

using Bytes = std::vector<BYTE>;

// A shared bitmap whose data is a 32-bit length and that many bytes.
class TestBitmap final : public ISharedBitmap {
public:
    TestBitmap(DWORD key, Bytes data, BOOL valid = TRUE) : key(key), data(std::move(data)), valid(valid) {}
    DWORD GetKey() override { return key; }
    BOOL IsValid() override { return valid; }
    BOOL HasData() override { return !data.empty(); }
    BOOL WriteData(CFile* file) override {
        const DWORD n = static_cast<DWORD>(data.size());
        return file->Write(&n, 4) && file->Write(data.data(), n);
    }
    BOOL ReadData(CFile* file) override {
        DWORD n = 0;
        if (file->Read(&n, 4) != 4 || n > 1 << 20) return FALSE;
        data.resize(n);
        return file->Read(data.data(), n) == n;
    }
    void AssignTo(IPanelImage* image) override { image->SetBitmap(this); }
    void Delete() override { delete this; }
    DWORD key;
    Bytes data;
    BOOL valid;
};

struct Factory : ISharedBitmapFactory {
    ISharedBitmap* CreateSharedBitmap() override {
        ++made;
        return new TestBitmap(0, {});
    }
    int made = 0;
};

struct Image : IPanelImage {
    void SetBitmap(ISharedBitmap* b) override { bitmap = b; }
    ISharedBitmap* bitmap = nullptr;
};

Bytes Le32(DWORD v) { return {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)}; }
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// One chunk by hand: the GUID, the size of the whole chunk, the key, then the bitmap's data.
Bytes Chunk(DWORD key, const Bytes& payload, DWORD sizeOverride = 0) {
    const Bytes guid(CPanelBitmapStore::kChunkGuid, CPanelBitmapStore::kChunkGuid + 16);
    const Bytes data = Cat({Le32(static_cast<DWORD>(payload.size())), payload});
    return Cat({guid, Le32(sizeOverride ? sizeOverride : static_cast<DWORD>(24 + data.size())), Le32(key), data});
}

Bytes SavedBytes(CPanelBitmapStore& store) {
    CMemFile file;
    EXPECT_TRUE(store.Save(&file));
    const UINT n = static_cast<UINT>(file.GetLength());
    BYTE* raw = file.Detach();
    Bytes out(raw, raw + n);
    free(raw);
    return out;
}

BOOL LoadBytes(CPanelBitmapStore& store, Bytes bytes) {
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    return store.Load(&file);
}

TEST(PanelBitmapStore, TheListAsWrittenAndReadBack) {
    Factory factory;
    CPanelBitmapStore store(&factory);
    EXPECT_EQ(SavedBytes(store), Le32(0));

    TestBitmap a(7, {1, 2, 3}), b(9, {4}), dup(7, {5}), invalid(11, {6}, FALSE), empty(12, {});
    for (TestBitmap* t : {&a, &b, &dup, &invalid, &empty}) EXPECT_EQ(store.Register(t), t->key);
    EXPECT_EQ(store.GetStoreCount(), 2);
    const Bytes saved = SavedBytes(store);
    EXPECT_EQ(saved, Cat({Le32(2), Chunk(7, {1, 2, 3}), Chunk(9, {4})}));
    // The size field: from the GUID's first byte to the end of the bitmap's data.
    EXPECT_EQ(saved[4 + 16], 24 + 4 + 3);

    CPanelBitmapStore loaded(&factory);
    ASSERT_TRUE(LoadBytes(loaded, saved));
    ASSERT_NE(loaded.FindLoaded(7), nullptr);
    EXPECT_EQ(static_cast<TestBitmap*>(loaded.FindLoaded(7))->data, (Bytes{1, 2, 3}));
    Image image;
    EXPECT_TRUE(loaded.Resolve(0, &image));
    EXPECT_EQ(image.bitmap, nullptr);
    EXPECT_TRUE(loaded.Resolve(9, &image));
    EXPECT_EQ(image.bitmap, loaded.FindLoaded(9));
    EXPECT_FALSE(loaded.Resolve(8, &image));
    loaded.ClearLoadTable();
    EXPECT_FALSE(loaded.Resolve(9, &image));
}

// Each damaged list answers FALSE; the chunks read before the damage stay loaded.
TEST(PanelBitmapStore, DamagedListsStopAtTheDamage) {
    const Bytes first = Chunk(7, {1, 2, 3});
    const Bytes second = Chunk(9, {4, 5, 6, 7});
    Bytes badGuid = second;
    badGuid[3] ^= 0xFF;
    // The tag's other form, its last three bytes reversed, reads alike; a mix of the two does not.
    Bytes otherTag = second;
    std::memcpy(otherTag.data(), CPanelBitmapStore::kChunkGuidReversed, 16);
    Bytes mixedTag = second;
    mixedTag[13] = 0xA8;
    struct Case {
        const char* what;
        Bytes list;
        BOOL result;
        bool firstLoaded, secondLoaded;
    } cases[] = {
        {"whole", Cat({Le32(2), first, second}), TRUE, true, true},
        {"second cut short", Cat({Le32(2), first, Bytes(second.begin(), second.end() - 2)}), FALSE, true, false},
        {"second header cut", Cat({Le32(2), first, Bytes(second.begin(), second.begin() + 10)}), FALSE, true, false},
        {"no count", Bytes{1, 0}, FALSE, false, false},
        {"a count beyond the bytes", Cat({Le32(0x7FFFFFFF), first}), FALSE, false, false},
        {"not the bitmap GUID", Cat({Le32(2), first, badGuid}), FALSE, true, false},
        {"the tag's other form", Cat({Le32(2), first, otherTag}), TRUE, true, true},
        {"half of each form", Cat({Le32(2), first, mixedTag}), FALSE, true, false},
        {"a size below the header", Cat({Le32(2), first, Chunk(9, {4}, 23)}), FALSE, true, false},
        {"a size past the end", Cat({Le32(2), first, Chunk(9, {4}, 4000)}), FALSE, true, false},
        // The bitmap may not read past its chunk, even where the file goes on.
        {"data longer than its chunk", Cat({Le32(2), Chunk(7, {1, 2, 3}, 24 + 4 + 1), second}), FALSE, false, false},
        // A size beyond what the bitmap reads is skipped to: the next chunk is found.
        {"a chunk with spare bytes", Cat({Le32(2), Chunk(7, {1, 2, 3}, 24 + 4 + 3 + 2), Bytes{0xEE, 0xEE}, second}), TRUE,
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Factory factory;
        CPanelBitmapStore store(&factory);
        EXPECT_EQ(LoadBytes(store, c.list), c.result);
        EXPECT_EQ(store.FindLoaded(7) != nullptr, c.firstLoaded);
        EXPECT_EQ(store.FindLoaded(9) != nullptr, c.secondLoaded);
    }
}

}  // namespace
