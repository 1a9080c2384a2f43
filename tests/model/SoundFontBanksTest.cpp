/*
 * Checks a table of bank files by number through the chunk that it saves: the bytes must load into
 * a second object and come out the same, and a load that fails must leave that object as it was.
 */
#include "model/SoundFontBanks.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/model/ChunkBytes.h"

using namespace chunkbytes;

namespace {

TEST(SoundFontBanks, BanksByNumberAndTheirChunk) {
    CSoundFontBanks* b = CSoundFontBanks::Create();
    EXPECT_EQ(Saved(b), Chunk(0x1008, 0, U32(0)));
    b->SetBankFile(5, u"C:\\SF\\piano.sf2");
    b->SetBankFile(-1, u"drums.sf2");
    b->SetBankFile(5, u"C:\\SF\\strings.sf2");
    b->SetBankFile(7, nullptr);
    LPCWSTR path = nullptr;
    ASSERT_TRUE(b->GetBankFile(5, &path));
    EXPECT_EQ(std::u16string(path), u"C:\\SF\\strings.sf2");
    EXPECT_FALSE(b->GetBankFile(7, &path));
    // Banks come out by signed number, not in the order they were set, so -1 (0xFFFFFFFF) precedes
    // 5.
    const Bytes bytes = Chunk(0x1008, 0, Cat({U32(2), U32(0xFFFFFFFF), Str("drums.sf2"), U32(5), Str("C:\\SF\\strings.sf2")}));
    EXPECT_EQ(Saved(b), bytes);

    CSoundFontBanks* loaded = CSoundFontBanks::Create();
    MemStream s(bytes);
    ASSERT_EQ(loaded->Load(s), S_OK);
    EXPECT_EQ(Saved(loaded), bytes);
    // The count says 3 but only one entry follows.
    MemStream bad(Chunk(0x1008, 0, Cat({U32(3), U32(1), Str("x")})));
    EXPECT_EQ(loaded->Load(bad), STG_E_READFAULT);
    EXPECT_EQ(Saved(loaded), bytes);
    loaded->RemoveBankFile(-1);
    EXPECT_EQ(loaded->GetCount(), 1);
    delete loaded;
    delete b;
}

}  // namespace
