/*
 * Checks the percussion layout, which binds input notes to display positions, both as a live table
 * and as saved bytes. A binding is packed into one 32-bit word, the words form a blob and the blob
 * sits in a chunk, so the packing test explains the byte values expected later. Failed loads run
 * on a layout that already has content, to show that it survives them.
 */
#include "model/PercLayout.h"

#include <gtest/gtest.h>

#include "tests/model/ChunkBytes.h"

using namespace chunkbytes;

namespace {

// HasPosition has to come first: an empty position still reports a count of 1 and answers with the
// default note, so the loop alone would list that note as bound.
std::vector<LONG> Position(const CPercLayout* p, LONG display) {
    std::vector<LONG> out;
    if (!p->HasPosition(display)) return out;
    for (LONG i = 0; i < p->GetPositionCount(display); ++i) out.push_back(p->GetNoteAtPosition(display, i, nullptr, nullptr, nullptr));
    return out;
}

TEST(PercLayout, PackedBindings) {
    // The display note fills the low byte and the first style the next one: 60 + 2 * 256 = 572.
    EXPECT_EQ(PackBinding(60, 2, 0, 0), 572u);
    EXPECT_EQ(PackBinding(0x1FF, 0x1AB, 0xCD, 1), 0x01CDABFFu);
    EXPECT_EQ(PackBinding(1, 0, 0, 2), 1u);  // only a flag of 1 sets the bit
    LONG s1 = 0, s2 = 0, f = 0;
    // The low byte comes back signed, so 0xFF reads as -1.
    EXPECT_EQ(UnpackBinding(0x01CDABFFu, &s1, &s2, &f), -1);
    EXPECT_EQ(s1, 0xAB);
    EXPECT_EQ(s2, 0xCD);
    EXPECT_EQ(f, 1);
}

TEST(PercLayout, PositionsListTheNewestBindingFirst) {
    CPercLayout* p = CPercLayout::Create();
    ASSERT_TRUE(p->SetBinding(42, 79, 3, 4, 1));
    ASSERT_TRUE(p->SetBinding(46, 79, 5, 6, 0));
    EXPECT_EQ(Position(p, 79), (std::vector<LONG>{46, 42}));
    LONG s1 = 0, s2 = 0, f = 0;
    EXPECT_EQ(p->GetNoteAtPosition(79, 1, &s1, &s2, &f), 42);
    EXPECT_EQ(s1, 3);
    EXPECT_EQ(s2, 4);
    EXPECT_EQ(f, 1);
    EXPECT_EQ(p->GetBinding(46, &s1, &s2, &f), 79);
    EXPECT_EQ(s1, 5);

    // A note has one binding at most, so binding 42 again takes it off position 79.
    ASSERT_TRUE(p->SetBinding(42, 80, 0, 0, 0));
    EXPECT_EQ(Position(p, 79), (std::vector<LONG>{46}));
    EXPECT_EQ(Position(p, 80), (std::vector<LONG>{42}));
    EXPECT_TRUE(p->RemoveBinding(46));
    EXPECT_FALSE(p->RemoveBinding(46));
    EXPECT_FALSE(p->HasPosition(79));
    EXPECT_EQ(p->GetPositionCount(79), 1);

    EXPECT_FALSE(p->SetBinding(128, 60, 0, 0, 0));
    EXPECT_FALSE(p->SetBinding(60, 200, 0, 0, 0));
    EXPECT_FALSE(p->SetBinding(-1, 60, 0, 0, 0));
    EXPECT_FALSE(p->HasBinding(60));
    EXPECT_EQ(p->GetBindingCount(), 1);

    // Defaults: display 60 with style 1 of 2 for a note without binding; note 58 at an empty position.
    EXPECT_EQ(p->GetBinding(10, &s1, &s2, &f), 60);
    EXPECT_EQ(s1, 2);
    EXPECT_EQ(s2, 0);
    EXPECT_EQ(p->GetNoteAtPosition(30, 0, &s1, nullptr, nullptr), 58);
    EXPECT_EQ(s1, 2);
    p->SetDefaults(33, 70, 1, 9, 1);
    EXPECT_EQ(p->GetDefaultBinding(&s1, &s2, &f), 70);
    EXPECT_EQ(s2, 9);
    EXPECT_EQ(p->GetDefaultNote(), 33);
    p->RemoveAll();
    EXPECT_EQ(p->GetBindingCount(), 0);
    EXPECT_FALSE(p->HasPosition(80));
    delete p;
}

TEST(PercLayout, BlobAndChunk) {
    CPercLayout* p = CPercLayout::Create();
    EXPECT_EQ(p->GetBlobSize(), 7u);
    // The seven bytes are the default note 58, the packed default binding 0x0000023C (display 60,
    // style 2) and a two-byte count of 0.
    EXPECT_EQ(Saved(p), Chunk(0x1015, 0, Cat({U32(7), Bytes{58, 0x3C, 0x02, 0, 0, 0, 0}})));

    ASSERT_TRUE(p->SetBinding(46, 79, 5, 6, 0));
    ASSERT_TRUE(p->SetBinding(42, 79, 3, 4, 1));
    // Each record adds five bytes, so two give 7 + 2 * 5 = 17. Records go out by input note, 42
    // before 46, although 46 was bound first. 0x0104034F reads as flag 1, styles 4 and 3, display
    // 79.
    const Bytes blob = Cat({Bytes{58, 0x3C, 0x02, 0, 0, 2, 0}, Bytes{42}, U32(0x0104034F), Bytes{46}, U32(0x0006054F)});
    EXPECT_EQ(p->GetBlobSize(), 17u);
    Bytes written(17);
    EXPECT_FALSE(p->WriteBlob(written.data(), 16));
    ASSERT_TRUE(p->WriteBlob(written.data(), 17));
    EXPECT_EQ(written, blob);
    const Bytes bytes = Chunk(0x1015, 0, Cat({U32(17), blob}));
    EXPECT_EQ(Saved(p), bytes);

    // Loading re-adds in input note order, so the newest at position 79 is 46.
    CPercLayout* loaded = CPercLayout::Create();
    MemStream s(bytes);
    ASSERT_EQ(loaded->Load(s), S_OK);
    EXPECT_EQ(Saved(loaded), bytes);
    EXPECT_EQ(Position(loaded, 79), (std::vector<LONG>{46, 42}));
    CPercLayout* copy = p->Clone();
    EXPECT_EQ(Saved(copy), bytes);
    delete copy;

    struct Case {
        const char* what;
        Bytes payload;
        HRESULT hr;
    };
    const Case cases[] = {
        {"blob of 6", Cat({U32(6), Bytes(6, 0)}), STG_E_DOCFILECORRUPT},
        {"blob above 65535", Cat({U32(70000), Bytes(8, 0)}), STG_E_DOCFILECORRUPT},
        {"blob past the chunk", Cat({U32(600), Bytes(7, 0)}), STG_E_READFAULT},
        {"count without records", Cat({U32(7), Bytes{58, 0, 0, 0, 0, 1, 0}}), STG_E_DOCFILECORRUPT},
        {"input note 200", Cat({U32(12), Bytes{58, 0, 0, 0, 0, 1, 0, 200}, U32(60)}), STG_E_DOCFILECORRUPT},
        {"display note 0x80", Cat({U32(12), Bytes{58, 0, 0, 0, 0, 1, 0, 20}, U32(0x80)}), STG_E_DOCFILECORRUPT},
    };
    for (const Case& c : cases) {
        MemStream d(Chunk(0x1015, 0, c.payload));
        EXPECT_EQ(loaded->Load(d), c.hr) << c.what;
        EXPECT_EQ(Saved(loaded), bytes) << c.what;
    }
    // The count of 2 in the header needs all 17 bytes, so both 16 bytes and the bare header are
    // refused.
    EXPECT_FALSE(loaded->LoadLegacy(blob.data(), 16));
    EXPECT_TRUE(loaded->LoadLegacy(blob.data(), 7 + 0) == FALSE);
    delete loaded;
    delete p;
}

}  // namespace
