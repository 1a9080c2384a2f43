/*
 * Checks the named data bags and the set that keeps them, in memory and in stored chunk form. Bags
 * built by a helper go into a set, whose order is then read back as a list of names, while Saved,
 * Chunk and Cat give byte strings that are compared whole. Ownership decides the cleanup: a bag
 * the set accepts is left to the set, while one that is refused or removed with FALSE is destroyed
 * by the test.
 */
#include "model/SeqBagSet.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "model/SeqBag.h"
#include "platform/mfc/File.h"
#include "tests/model/ChunkBytes.h"
#include "tests/support/TempDir.h"

using namespace chunkbytes;

namespace {

// The caller owns the result until a set accepts it. The check inside is an EXPECT because a gtest
// ASSERT returns without a value, which does not compile in a function that returns a pointer.
CSeqBag* Bag(const char16_t* name, const Bytes& data) {
    CSeqBag* b = CSeqBag::Create();
    b->SetName(name);
    EXPECT_TRUE(b->SetData(data.data(), static_cast<DWORD>(data.size())));
    return b;
}

std::vector<std::u16string> Names(const CSeqBagSet* set) {
    std::vector<std::u16string> out;
    for (LONG i = 0; i < set->GetCount(); ++i) out.emplace_back(set->GetAt(i)->GetName());
    return out;
}

// Zero-fills the name to the 32 bytes it takes in a chunk: "B" gives 0x42 and 31 zeros. resize
// would also cut a longer name.
Bytes NameField(const std::string& name) {
    Bytes b(name.begin(), name.end());
    b.resize(32, 0);
    return b;
}

TEST(SeqBag, NamesDataAndClones) {
    CSeqBag* b = CSeqBag::Create();
    // Forty characters go in and the first 31 stay, the most that a 32-byte stored field can hold
    // with its NUL.
    b->SetName(u"0123456789012345678901234567890123456789");
    EXPECT_EQ(std::u16string(b->GetName()), u"0123456789012345678901234567890");
    b->SetName(nullptr);
    EXPECT_EQ(std::u16string(b->GetName()), u"");
    const BYTE bytes[] = {1, 2, 3};
    ASSERT_TRUE(b->SetData(bytes, 3));
    b->SetName(u"FILESTATS");
    CSeqBag* c = b->Clone();
    EXPECT_EQ(std::u16string(c->GetName()), u"FILESTATS");
    EXPECT_EQ(Bytes(c->GetData(), c->GetData() + c->GetSize()), (Bytes{1, 2, 3}));
    // The clone has a buffer of its own, so clearing or destroying one bag leaves the other's data
    // alone.
    EXPECT_NE(c->GetData(), b->GetData());
    b->ClearData();
    EXPECT_EQ(b->GetSize(), 0u);
    EXPECT_EQ(b->GetData(), nullptr);
    CSeqBag::Destroy(c);
    CSeqBag::Destroy(b);
    CSeqBag::Destroy(nullptr);
}

TEST(SeqBag, LoadDataNeverReadsPastTheFile) {
    talvotest::TempDir dir;
    std::string path = dir.file("bag.bin");
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite("abcdef", 1, 6, f);
    std::fclose(f);
    CFile file(std::u16string(path.begin(), path.end()).c_str(), CFile::modeRead);
    CSeqBag* b = CSeqBag::Create();
    ASSERT_TRUE(b->LoadData(&file, 4));
    EXPECT_EQ(Bytes(b->GetData(), b->GetData() + 4), (Bytes{'a', 'b', 'c', 'd'}));
    // Four of the six bytes are read, so both this size and the 3 below exceed the two that are
    // left. A refused load empties the bag, dropping "abcd", and leaves the file position at 4,
    // which is why the last load still gets "ef".
    EXPECT_FALSE(b->LoadData(&file, 0xFFFFFFF0u));
    EXPECT_EQ(b->GetSize(), 0u);
    EXPECT_FALSE(b->LoadData(&file, 3));
    EXPECT_EQ(b->GetData(), nullptr);
    ASSERT_TRUE(b->LoadData(&file, 2));
    EXPECT_EQ(Bytes(b->GetData(), b->GetData() + 2), (Bytes{'e', 'f'}));
    CSeqBag::Destroy(b);
}

TEST(SeqBagSet, UniqueNamesNewestFirst) {
    CSeqBagSet* set = CSeqBagSet::Create();
    ASSERT_TRUE(set->Add(Bag(u"A", {1})));
    ASSERT_TRUE(set->Add(Bag(u"B", {2})));
    CSeqBag* dup = Bag(u"A", {9});
    EXPECT_FALSE(set->Add(dup));
    // The set refused this bag and did not take it over, so it is freed here.
    CSeqBag::Destroy(dup);
    EXPECT_EQ(Names(set), (std::vector<std::u16string>{u"B", u"A"}));
    CSeqBag* found = nullptr;
    ASSERT_TRUE(set->Find(u"A", &found));
    EXPECT_EQ(found->GetData()[0], 1);
    EXPECT_FALSE(set->Find(u"a", &found));  // exact names

    CSeqBagSet* copy = CSeqBagSet::Create();
    ASSERT_TRUE(copy->CopyFrom(*set));
    EXPECT_EQ(Names(copy), Names(set));
    // CopyFrom adds to what the set already holds instead of replacing it, so a second copy runs
    // into its own A and B.
    EXPECT_FALSE(copy->CopyFrom(*set));  // the names are taken

    CSeqBag* kept = nullptr;
    set->Find(u"B", &kept);
    // FALSE takes the bag out without destroying it, so the pointer found just before stays valid
    // and has to be destroyed by hand.
    EXPECT_TRUE(set->Remove(u"B", FALSE));
    EXPECT_FALSE(set->Remove(u"B", TRUE));
    CSeqBag::Destroy(kept);
    set->RemoveAll(TRUE);
    EXPECT_EQ(set->GetCount(), 0);
    delete copy;
    delete set;
}

// A bag replaced at every save keeps its place, so a project's first save and the next give
// the bags in one order (the icon record came after the file statistics at the first, before
// them after).
TEST(SeqBagSet, ReplaceGivesTheNamedBagNewDataInItsPlace) {
    CSeqBagSet* set = CSeqBagSet::Create();
    ASSERT_TRUE(set->Add(Bag(u"A", {1, 2})));
    ASSERT_TRUE(set->Add(Bag(u"B", {3})));
    const BYTE fresh[] = {7, 8, 9};
    ASSERT_TRUE(set->Replace(u"A", fresh, 3));
    EXPECT_EQ(Names(set), (std::vector<std::u16string>{u"B", u"A"}));
    // Replacing A twice with the same bytes must give the same saved chunk, which would fail if
    // the second call moved A to the front.
    const Bytes before = Saved(set);
    ASSERT_TRUE(set->Replace(u"A", fresh, 3));
    EXPECT_EQ(Saved(set), before);
    CSeqBag* found = nullptr;
    ASSERT_TRUE(set->Find(u"A", &found));
    ASSERT_EQ(found->GetSize(), 3u);
    EXPECT_EQ(found->GetData()[2], 9);
    ASSERT_TRUE(set->Replace(u"C", fresh, 1));  // a name not there yet is added
    EXPECT_EQ(Names(set), (std::vector<std::u16string>{u"C", u"B", u"A"}));
    set->RemoveAll(TRUE);
    delete set;
}

TEST(SeqBagSet, ChunkKeepsTheStoredOrder) {
    CSeqBagSet* set = CSeqBagSet::Create();
    // Added as C, B, A, the set lists A, B, C, and the chunk follows that list. After the count,
    // each record is a 32-byte name, a 32-bit size and the data.
    set->Add(Bag(u"C", {3, 3}));
    set->Add(Bag(u"B", {}));
    set->Add(Bag(u"A\u00e9", {1}));
    const Bytes bytes = Chunk(0x1013, 0, Cat({U32(3), NameField("A\xe9"), U32(1), Bytes{1}, NameField("B"), U32(0),
                                              NameField("C"), U32(2), Bytes{3, 3}}));
    EXPECT_EQ(Saved(set), bytes);

    CSeqBagSet* loaded = CSeqBagSet::Create();
    MemStream s(bytes);
    ASSERT_EQ(loaded->Load(s), S_OK);
    // Loading has to keep the file's order even though Add puts the newest bag first; adding the
    // records one by one as they are read would turn A, B, C round.
    EXPECT_EQ(Names(loaded), (std::vector<std::u16string>{u"A\u00e9", u"B", u"C"}));
    EXPECT_EQ(Saved(loaded), bytes);

    // A 32-byte name without NUL keeps 31 characters; what follows a NUL means nothing.
    Bytes full(32, 'x');
    Bytes junk = NameField("Z");
    junk[5] = 'q';
    MemStream odd(Chunk(0x1013, 0, Cat({U32(2), full, U32(0), junk, U32(0)})));
    CSeqBagSet* other = CSeqBagSet::Create();
    ASSERT_EQ(other->Load(odd), S_OK);
    EXPECT_EQ(Names(other), (std::vector<std::u16string>{std::u16string(31, u'x'), u"Z"}));

    struct Case {
        const char* what;
        Bytes payload;
        HRESULT hr;
    };
    // Running out of bytes is a read fault, be it in a name, in the data or for lack of records. A
    // repeated name is complete but breaks the rule of unique names, so it counts as corruption.
    const Case cases[] = {
        {"size past the chunk", Cat({U32(1), NameField("X"), U32(0x7FFFFFFF), Bytes{1, 2}}), STG_E_READFAULT},
        {"count past the chunk", Cat({U32(1000), NameField("X"), U32(0)}), STG_E_READFAULT},
        {"two bags of one name", Cat({U32(2), NameField("X"), U32(0), NameField("X"), U32(0)}), STG_E_DOCFILECORRUPT},
        {"name cut short", Cat({U32(1), Bytes(10, 'x')}), STG_E_READFAULT},
    };
    for (const Case& c : cases) {
        MemStream d(Chunk(0x1013, 0, c.payload));
        EXPECT_EQ(loaded->Load(d), c.hr) << c.what;
        // The set still holds A, B and C from the good load, and a failed load must leave them as
        // they were.
        EXPECT_EQ(Saved(loaded), bytes) << c.what;
    }
    delete other;
    delete loaded;
    delete set;
}

}  // namespace
