// The chunk format: exact bytes, version handling, nested round trips, damaged input.
#include <gtest/gtest.h>

#include "foundation/persist/FileStream.h"
#include "foundation/persist/NullWriteStream.h"
#include "foundation/persist/PersistBuffer.h"
#include "foundation/persist/StreamIO.h"
#include "platform/mfc/File.h"
#include "platform/win/Memory.h"
#include "platform/win/Text.h"
#include "tests/foundation/persist/PersistTestObjects.h"
#include "tests/support/TempDir.h"
#include "tests/support/UnbatchedStream.h"

using namespace persisttest;

namespace {

std::vector<BYTE> SaveToBytes(COVKPersistStream& obj) {
    StreamHolder s(NewStream());
    EXPECT_EQ(obj.Save(s, TRUE), S_OK);
    return BytesOf(s);
}

// The bytes as a file's whole content.
bool WriteBytes(const std::string& path, const std::vector<BYTE>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && written;
}

HRESULT LoadFromBytes(COVKPersistStream& obj, const std::vector<BYTE>& bytes, ULONGLONG* endPos = nullptr) {
    StreamHolder s(StreamOf(bytes));
    HRESULT hr = obj.Load(s);
    if (endPos) *endPos = PositionOf(s);
    return hr;
}

}  // namespace

// ---- Bytes computed by hand from the chunk table -------------------------------------------

TEST(PersistChunkBytes, SingleVersionAndMultiVersionLayouts) {
    KeepEmptyScope keep(TRUE);
    CLeaf leaf;
    leaf.m_value = 0x11223344;
    // Length 16 counts its own 8 bytes, the tag (version 0, id 0x0F01) and the 4-byte payload.
    EXPECT_EQ(SaveToBytes(leaf), Hex("10 00 00 00 00 00 00 00 | 00 00 01 0F | 44 33 22 11"));

    CSample s;
    s.m_a = 0xA1A2A3A4;
    s.m_flag = 5;  // any nonzero stores 01
    s.m_w = 0xBEEF;
    // Outer tag carries version 3; inner chunks 0..3 oldest first, version 1's empty one kept.
    const std::vector<BYTE> kept = Hex(
        "43 00 00 00 00 00 00 00 | 03 00 10 0F"
        "10 00 00 00 00 00 00 00 | 00 00 10 0F | A4 A3 A2 A1"
        "0C 00 00 00 00 00 00 00 | 01 00 10 0F"
        "0D 00 00 00 00 00 00 00 | 02 00 10 0F | 01"
        "0E 00 00 00 00 00 00 00 | 03 00 10 0F | EF BE");
    EXPECT_EQ(SaveToBytes(s), kept);
    ULARGE_INTEGER max;
    ASSERT_EQ(s.GetSizeMax(&max), S_OK);
    EXPECT_EQ(max.QuadPart, kept.size());

    SetKeepEmptyVersionChunks(FALSE);
    EXPECT_EQ(SaveToBytes(s), Hex("37 00 00 00 00 00 00 00 | 03 00 10 0F"
                                  "10 00 00 00 00 00 00 00 | 00 00 10 0F | A4 A3 A2 A1"
                                  "0D 00 00 00 00 00 00 00 | 02 00 10 0F | 01"
                                  "0E 00 00 00 00 00 00 00 | 03 00 10 0F | EF BE"));
}

TEST(PersistChunkBytes, EmptyBodies) {
    KeepEmptyScope keep(FALSE);
    // A single-version object with an empty body leaves no chunk at all.
    CLeaf empty;
    empty.m_empty = true;
    StreamHolder s(NewStream());
    ASSERT_EQ(empty.Save(s, TRUE), S_OK);
    EXPECT_EQ(PositionOf(s), 0u);
    CLeaf next;
    next.m_value = 9;
    ASSERT_EQ(next.Save(s, TRUE), S_OK);
    EXPECT_EQ(BytesOf(s), Hex("10 00 00 00 00 00 00 00 | 00 00 01 0F | 09 00 00 00"));
    ULARGE_INTEGER max;
    ASSERT_EQ(empty.GetSizeMax(&max), S_OK);
    EXPECT_EQ(max.QuadPart, 12u);

    // A multi-version object whose inner chunks are all left out still writes its outer chunk,
    // and reading it must not run into the chunk that follows.
    class CAllEmpty : public COVKPersistObject {
    public:
        CAllEmpty() : COVKPersistObject(MakePersistTag(0x0F12, 2)) {}
        STDMETHOD(Serialize)(DWORD, CPersistArchive*) override { return S_OK; }
    } blank;
    StreamHolder t(NewStream());
    ASSERT_EQ(blank.Save(t, TRUE), S_OK);
    ASSERT_EQ(next.Save(t, TRUE), S_OK);
    const std::vector<BYTE> bytes = BytesOf(t);
    EXPECT_EQ(bytes, Hex("0C 00 00 00 00 00 00 00 | 02 00 12 0F | 10 00 00 00 00 00 00 00 | 00 00 01 0F | 09 00 00 00"));
    Rewind(t);
    CLeaf after;
    ASSERT_EQ(blank.Load(t), S_OK);
    EXPECT_EQ(PositionOf(t), 12u);
    ASSERT_EQ(after.Load(t), S_OK);
    EXPECT_EQ(after.m_value, 9u);

    // Newest version empty: GetSizeMax gives 0 and does not count the older ones.
    class CNewestEmpty : public COVKPersistObject {
    public:
        CNewestEmpty() : COVKPersistObject(MakePersistTag(0x0F11, 1)) {}
        STDMETHOD(Serialize)(DWORD tag, CPersistArchive* ar) override {
            DWORD v = 1;
            return PersistTagVersion(tag) == 0 ? ar->SerializeDWord(&v) : S_OK;
        }
    } newestEmpty;
    ASSERT_EQ(newestEmpty.GetSizeMax(&max), S_OK);
    EXPECT_EQ(max.QuadPart, 0u);
}

TEST(PersistArchive, FieldEncodings) {
    StreamHolder s(NewStream());
    CPersistArchive ar(s, TRUE, TRUE);
    BOOL yes = 7, no = 0;
    WORD w = 0x0102;
    DWORD d = 0x03040506;
    ULONGLONG q = 0x0708090A0B0C0D0Eull;
    WCHAR text[] = u"h\u00e9";
    WCHAR* p = text;
    WCHAR* none = nullptr;
    ASSERT_EQ(ar.SerializeBool(&yes), S_OK);
    ASSERT_EQ(ar.SerializeBool(&no), S_OK);
    ASSERT_EQ(ar.SerializeWord(&w), S_OK);
    ASSERT_EQ(ar.SerializeDWord(&d), S_OK);
    ASSERT_EQ(ar.SerializeInt64(&q), S_OK);
    ASSERT_EQ(ar.SerializeWideString(&p), S_OK);
    ASSERT_EQ(ar.SerializeWideString(&none), S_OK);
    ar.Close();
    EXPECT_EQ(BytesOf(s), Hex("01 00 | 02 01 | 06 05 04 03 | 0E 0D 0C 0B 0A 09 08 07 | 04 00 00 00 68 00 E9 00 | 00 00 00 00"));

    // A stored byte 02 loads as 2; the wide string comes back terminated.
    StreamHolder r(StreamOf(Hex("02 | 04 00 00 00 68 00 E9 00 | 05 00")));
    CPersistArchive in(r, FALSE, TRUE);
    BOOL b = 0;
    WCHAR* got = nullptr;
    ASSERT_EQ(in.SerializeBool(&b), S_OK);
    EXPECT_EQ(b, 2);
    ASSERT_EQ(in.SerializeWideString(&got), S_OK);
    EXPECT_EQ(std::u16string(got), u"h\u00e9");
    CoTaskMemFree(got);
    // One byte left where a WORD needs two: a short read is an error, not a half-filled field.
    WORD half = 0x7777;
    EXPECT_EQ(in.SerializeWord(&half), S_OK);
    DWORD more = 0;
    EXPECT_EQ(in.SerializeDWord(&more), STG_E_READFAULT);

    CPersistArchive closed;
    EXPECT_EQ(closed.SerializeDWord(&more), E_FAIL);
    EXPECT_EQ(in.SerializeDWord(static_cast<DWORD*>(nullptr)), E_POINTER);
    EXPECT_EQ(in.SerializeChild(nullptr), E_POINTER);
}

// ---- Versions across builds ----------------------------------------------------------------

TEST(PersistVersions, OlderReaderSkipsNewerVersions) {
    KeepEmptyScope keep(TRUE);
    CNode writer(5);
    writer.m_word = 0x1234;
    writer.m_name = u"five";
    for (int v = 2; v <= 5; ++v) writer.m_extra[v] = 100 + v;
    std::vector<BYTE> bytes = SaveToBytes(writer);
    bytes.push_back(0xEE);  // whatever follows the chunk
    ASSERT_EQ(bytes[8], 5);  // the outer tag says 5

    CNode reader(3);
    ULONGLONG end = 0;
    ASSERT_EQ(LoadFromBytes(reader, bytes, &end), S_OK);
    EXPECT_EQ(end, bytes.size() - 1);  // 4 and 5 skipped by seeking, stream at the chunk's end
    EXPECT_EQ(reader.m_word, 0x1234);
    EXPECT_EQ(reader.m_name, u"five");
    EXPECT_EQ(reader.m_extra[2], 102u);
    EXPECT_EQ(reader.m_extra[3], 103u);
    EXPECT_EQ(reader.m_extra[4], 0xDEFAu);
}

TEST(PersistVersions, NewerReaderKeepsDefaultsOfMissingVersions) {
    CNode writer(2);
    writer.m_word = 3;
    writer.m_extra[2] = 22;
    std::vector<BYTE> bytes = SaveToBytes(writer);
    CNode reader(3);
    reader.SetDirty(TRUE);
    ASSERT_EQ(LoadFromBytes(reader, bytes), S_OK);
    EXPECT_EQ(reader.m_word, 3);
    EXPECT_EQ(reader.m_extra[2], 22u);
    EXPECT_EQ(reader.m_extra[3], 0xDEFAu);
    EXPECT_EQ(reader.IsDirty(), S_FALSE);  // a multi-version read clears the flag

    // A chunk written while the class was at version 0 (single-version form) still loads.
    CNode reader2(3);
    ASSERT_EQ(LoadFromBytes(reader2, Chunk(0x0F02, 0, Cat({U16(9), U32(0)}))), S_OK);
    EXPECT_EQ(reader2.m_word, 9);
}

TEST(PersistVersions, NestedChildrenRoundTrip) {
    KeepEmptyScope keep(FALSE);
    CLeaf a, b, c;
    a.m_value = 1;
    b.m_value = 2;
    c.m_value = 3;
    CNode root;
    root.m_word = 0xCAFE;
    root.m_name = u"root";
    root.m_extra[2] = 20;
    root.m_extra[3] = 30;
    root.m_children = {&a, &b, &c};
    root.SetDirty(TRUE);
    a.SetDirty(TRUE);
    StreamHolder s(NewStream());
    ASSERT_EQ(root.Save(s, TRUE), S_OK);
    EXPECT_EQ(root.IsDirty(), S_FALSE);
    EXPECT_EQ(a.IsDirty(), S_FALSE);  // clear-dirty passes on to children
    const ULONGLONG size = PositionOf(s);
    ULARGE_INTEGER max;
    ASSERT_EQ(root.GetSizeMax(&max), S_OK);
    EXPECT_EQ(max.QuadPart, size + 12);  // also counts a header for version 1, left out when empty

    Rewind(s);
    CNode back;
    ASSERT_EQ(back.Load(s), S_OK);
    EXPECT_EQ(PositionOf(s), size);
    EXPECT_EQ(back.m_word, 0xCAFE);
    EXPECT_EQ(back.m_name, u"root");
    EXPECT_EQ(back.m_extra[3], 30u);
    ASSERT_EQ(back.m_children.size(), 3u);
    EXPECT_EQ(back.m_children[2]->m_value, 3u);

    // Skip passes over the whole chunk.
    Rewind(s);
    CNode skipper;
    ASSERT_EQ(skipper.Skip(s), S_OK);
    EXPECT_EQ(PositionOf(s), size);
}

// ---- Damaged input -------------------------------------------------------------------------

namespace {

std::vector<BYTE> ValidNested() {
    KeepEmptyScope keep(TRUE);
    CLeaf a, b;
    a.m_value = 0x01010101;
    b.m_value = 0x02020202;
    CNode root;
    root.m_word = 5;
    root.m_name = u"nested";
    root.m_children = {&a, &b};
    return SaveToBytes(root);
}

}  // namespace

TEST(PersistCorrupt, EveryTruncationFails) {
    const std::vector<BYTE> full = ValidNested();
    for (size_t n = 0; n < full.size(); ++n) {
        CNode obj;
        HRESULT hr = LoadFromBytes(obj, std::vector<BYTE>(full.begin(), full.begin() + n));
        EXPECT_TRUE(FAILED(hr)) << "truncated to " << n << " bytes gave " << std::hex << hr;
    }
    CNode obj;
    EXPECT_EQ(LoadFromBytes(obj, full), S_OK);
}

TEST(PersistCorrupt, BadHeadersAndCounts) {
    const WORD id = 0x0F02;
    const std::vector<BYTE> v0 = Chunk(id, 0, Cat({U16(1), U32(0)}));  // a good inner chunk
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        HRESULT expected;
    } cases[] = {
        {"empty stream", {}, STG_E_READFAULT},
        {"tag cut short", Cat({U64(12), U16(3)}), STG_E_READFAULT},
        {"outer length 0", Cat({U64(0), U16(3), U16(id)}), STG_E_INVALIDHEADER},
        {"outer length 11", Cat({U64(11), U16(3), U16(id)}), STG_E_INVALIDHEADER},
        {"outer length past the stream", Cat({U64(1000), U16(3), U16(id), v0}), STG_E_INVALIDHEADER},
        {"outer length huge", Cat({U64(~0ull), U16(3), U16(id), v0}), STG_E_INVALIDHEADER},
        {"foreign outer identifier", Chunk(0x0F03, 3, v0), STG_E_INVALIDHEADER},
        {"inner length 0", Chunk(id, 3, Cat({U64(0), U16(0), U16(id), U16(1), U32(0)})), STG_E_INVALIDHEADER},
        {"inner length 11", Chunk(id, 3, Cat({U64(11), U16(0), U16(id), U16(1), U32(0)})), STG_E_INVALIDHEADER},
        {"inner length past the parent", Chunk(id, 3, Cat({U64(40), U16(0), U16(id), U16(1), U32(0)})), STG_E_INVALIDHEADER},
        {"inner foreign identifier", Chunk(id, 3, Chunk(0x0F09, 0, Cat({U16(1), U32(0)}))), STG_E_INVALIDHEADER},
        {"inner version above the outer", Chunk(id, 1, Cat({v0, Chunk(id, 2, U32(0))})), STG_E_INVALIDHEADER},
        {"half an inner header", Chunk(id, 3, Cat({v0, U32(7)})), STG_E_INVALIDHEADER},
        {"bytes left after the last version", Chunk(id, 0x0000 + 1, Cat({v0, Chunk(id, 1, {}), U32(0)})), STG_E_UNKNOWN},
        {"body reads past its payload", Chunk(id, 3, Cat({Chunk(id, 0, U16(1)), U32(0), U32(0)})), STG_E_READFAULT},
        {"huge wide-string count", Chunk(id, 3, Chunk(id, 0, Cat({U16(1), U32(0x7FFFFFFE)}))), STG_E_READFAULT},
        {"odd wide-string count", Chunk(id, 3, Chunk(id, 0, Cat({U16(1), U32(1), Hex("41")}))), STG_E_READFAULT},
        {"huge child count", Chunk(id, 2, Cat({v0, Chunk(id, 2, Cat({U32(0), U32(0x40000000)}))})), STG_E_READFAULT},
        {"child past its parent's payload",
         Chunk(id, 2, Cat({v0, Chunk(id, 2, Cat({U32(0), U32(1), U64(16), U16(0), U16(0x0F01)})), U32(0)})),
         STG_E_INVALIDHEADER},
        {"child of a foreign class", Chunk(id, 2, Cat({v0, Chunk(id, 2, Cat({U32(0), U32(1), Chunk(0x0F05, 0, U32(0))}))})),
         STG_E_INVALIDHEADER},
    };
    for (const Case& c : cases) {
        CNode obj;
        EXPECT_EQ(LoadFromBytes(obj, c.bytes), c.expected) << c.what;
        CNode skipper;
        StreamHolder s(StreamOf(c.bytes));
        HRESULT skipped = skipper.Skip(s);
        if (c.bytes.size() >= 8 && c.bytes[0] < 12 && c.bytes[1] == 0) {
            EXPECT_EQ(skipped, STG_E_INVALIDHEADER) << c.what;
        }
    }
}

namespace {

// Version 0: a flag, then (when set) a child of the same class.
class CChain : public COVKPersistObject {
public:
    CChain() : COVKPersistObject(MakePersistTag(0x0F20, 0)) {}
    ~CChain() override { delete m_child; }
    STDMETHOD(Serialize)(DWORD, CPersistArchive* ar) override {
        BOOL more = m_child != nullptr;
        HRESULT hr = ar->SerializeBool(&more);
        if (FAILED(hr) || !more) return hr;
        if (!ar->m_bStoring) m_child = new CChain();
        return ar->SerializeChild(m_child->GetPersistStreamInitFace());
    }
    CChain* m_child = nullptr;
};

std::vector<BYTE> ChainBytes(int depth) {
    std::vector<BYTE> inner = Chunk(0x0F20, 0, Hex("00"));
    for (int i = 1; i < depth; ++i) inner = Chunk(0x0F20, 0, Cat({Hex("01"), inner}));
    return inner;
}

}  // namespace

namespace {

// Two versions, the shape of most objects in a large tree. Version 0: a DWORD; 1: a WORD.
class CVersionedLeaf : public COVKPersistObject {
public:
    CVersionedLeaf() : COVKPersistObject(MakePersistTag(0x0F16, 1)) {}
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* ar) override {
        return PersistTagVersion(tag) == 0 ? ar->SerializeDWord(&m_value) : ar->SerializeWord(&m_extra);
    }
    DWORD m_value = 0;
    WORD m_extra = 0;
};

// Keeps what a load leaves alone told apart from what it reads.
class CPair : public CVersionedLeaf {
public:
    CPair() {
        m_value = 0xDEFA;
        m_extra = 0xDEF;
    }
};

// One version: a CPair child, then a DWORD.
class CPairParent : public COVKPersistObject {
public:
    CPairParent() : COVKPersistObject(MakePersistTag(0x0F32, 0)) {}
    STDMETHOD(Serialize)(DWORD, CPersistArchive* ar) override {
        HRESULT hr = ar->SerializeChild(m_child.GetPersistStreamInitFace());
        return SUCCEEDED(hr) ? ar->SerializeDWord(&m_after) : hr;
    }
    CPair m_child;
    DWORD m_after = 0;
};

// One version: two CPair children, then a DWORD. The second is read once the first's read has
// found the stream without a table, as most children of a large tree are.
class CPairsParent : public COVKPersistObject {
public:
    CPairsParent() : COVKPersistObject(MakePersistTag(0x0F33, 0)) {}
    STDMETHOD(Serialize)(DWORD, CPersistArchive* ar) override {
        HRESULT hr = ar->SerializeChild(m_first.GetPersistStreamInitFace());
        if (SUCCEEDED(hr)) hr = ar->SerializeChild(m_second.GetPersistStreamInitFace());
        return SUCCEEDED(hr) ? ar->SerializeDWord(&m_after) : hr;
    }
    CPair m_first, m_second;
    DWORD m_after = 0;
};

}  // namespace

// Each layout, read as the version loop reads it, inside a tree and alone: the outcome, the
// fields and, when it succeeds, the stream standing at the end.
TEST(PersistCorrupt, TwoVersionChunksOfEveryShape) {
    const WORD id = 0x0F16;
    const std::vector<BYTE> v0 = Chunk(id, 0, U32(7)), v1 = Chunk(id, 1, U16(9));
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        HRESULT expected;
        DWORD a;
        WORD w;
    } cases[] = {
        {"both versions", Chunk(id, 1, Cat({v0, v1})), S_OK, 7, 9},
        {"only the oldest version", Chunk(id, 1, v0), S_OK, 7, 0xDEF},
        {"only the newer version", Chunk(id, 1, v1), S_OK, 0xDEFA, 9},
        {"the oldest version twice", Chunk(id, 1, Cat({v0, Chunk(id, 0, U32(8))})), S_OK, 8, 0xDEF},
        {"no version at all", Chunk(id, 1, {}), S_OK, 0xDEFA, 0xDEF},
        {"a newer file's versions", Chunk(id, 2, Cat({v0, v1, Chunk(id, 2, U32(5))})), S_OK, 7, 9},
        {"an older file", Chunk(id, 0, U32(7)), S_OK, 7, 0xDEF},
        {"the newer body reads less", Chunk(id, 1, Cat({v0, Chunk(id, 1, Cat({U16(9), U32(0)}))})), S_OK, 7, 9},
        {"the oldest body reads less", Chunk(id, 1, Cat({Chunk(id, 0, Cat({U32(7), U32(0)})), v1})), S_OK, 7, 9},
        {"the oldest body reads less, the second chunk of a foreign class",
         Chunk(id, 1, Cat({Chunk(id, 0, Cat({U32(7), U32(0)})), Chunk(0x0F17, 1, U16(9))})), STG_E_INVALIDHEADER, 7, 0xDEF},
        {"the oldest body reads less, no second chunk", Chunk(id, 1, Chunk(id, 0, Cat({U32(7), U16(0)}))), S_OK, 7, 0xDEF},
        {"the outer chunk past the stream", Cat({U64(100), U16(1), U16(id), v0, v1}), STG_E_INVALIDHEADER, 0xDEFA, 0xDEF},
        {"the outer chunk shorter than two headers", Cat({U64(20), U16(1), U16(id), v0}), STG_E_INVALIDHEADER, 0xDEFA, 0xDEF},
        {"the first inner chunk past the outer one", Chunk(id, 1, Cat({U64(40), U16(0), U16(id), U32(7)})), STG_E_INVALIDHEADER,
         0xDEFA, 0xDEF},
        {"the first inner chunk of a foreign class", Chunk(id, 1, Cat({Chunk(0x0F17, 0, U32(7)), v1})), STG_E_INVALIDHEADER, 0xDEFA,
         0xDEF},
        {"the first inner length 11", Chunk(id, 1, Cat({U64(11), U16(0), U16(id), U32(7), v1})), STG_E_INVALIDHEADER, 0xDEFA, 0xDEF},
        {"the first body reads past its payload", Chunk(id, 1, Cat({Chunk(id, 0, U16(1)), v1})), STG_E_READFAULT, 0xDEFA, 0xDEF},
        {"bytes after the newer version", Chunk(id, 1, Cat({v0, v1, U32(0)})), STG_E_UNKNOWN, 7, 9},
        {"half a header after the oldest version", Chunk(id, 1, Cat({v0, U32(0)})), STG_E_INVALIDHEADER, 7, 0xDEF},
        {"the second chunk of a foreign class", Chunk(id, 1, Cat({v0, Chunk(0x0F17, 1, U16(9))})), STG_E_INVALIDHEADER, 7, 0xDEF},
        {"the second chunk's version above the file's", Chunk(id, 1, Cat({v0, Chunk(id, 2, U16(9))})), STG_E_INVALIDHEADER, 7, 0xDEF},
        {"the second chunk past the outer one", Chunk(id, 1, Cat({v0, U64(30), U16(1), U16(id), U16(9)})), STG_E_INVALIDHEADER, 7,
         0xDEF},
        {"the second body reads past its payload", Chunk(id, 1, Cat({v0, Chunk(id, 1, Hex("09"))})), STG_E_READFAULT, 7, 0xDEF},
    };
    for (const Case& c : cases) {
        CPair alone;
        ULONGLONG end = 0;
        EXPECT_EQ(LoadFromBytes(alone, c.bytes, &end), c.expected) << c.what;
        EXPECT_EQ(alone.m_value, c.a) << c.what;
        EXPECT_EQ(alone.m_extra, c.w) << c.what;
        if (c.expected == S_OK) {
            EXPECT_EQ(end, c.bytes.size()) << c.what;
        }
        // The same chunk as a child, a field after it: the child's outcome, and the parent goes on
        // after the child's chunk.
        CPairParent parent;
        EXPECT_EQ(LoadFromBytes(parent, Chunk(0x0F32, 0, Cat({c.bytes, U32(0x5A5A)}))), c.expected) << c.what << " as a child";
        EXPECT_EQ(parent.m_child.m_value, c.a) << c.what << " as a child";
        EXPECT_EQ(parent.m_child.m_extra, c.w) << c.what << " as a child";
        if (c.expected == S_OK) {
            EXPECT_EQ(parent.m_after, 0x5A5Au) << c.what << " as a child";
        }
        // The same as the second of two children, after a whole one.
        CPairsParent pairs;
        const std::vector<BYTE> whole = Chunk(id, 1, Cat({v0, v1}));
        EXPECT_EQ(LoadFromBytes(pairs, Chunk(0x0F33, 0, Cat({whole, c.bytes, U32(0x5A5A)}))), c.expected) << c.what << " as a second child";
        EXPECT_EQ(pairs.m_first.m_value, 7u) << c.what << " as a second child";
        EXPECT_EQ(pairs.m_first.m_extra, 9u) << c.what << " as a second child";
        EXPECT_EQ(pairs.m_second.m_value, c.a) << c.what << " as a second child";
        EXPECT_EQ(pairs.m_second.m_extra, c.w) << c.what << " as a second child";
        if (c.expected == S_OK) {
            EXPECT_EQ(pairs.m_after, 0x5A5Au) << c.what << " as a second child";
        }
        for (size_t n = 0; c.expected == S_OK && n < c.bytes.size(); ++n) {
            CPair cut;
            EXPECT_TRUE(FAILED(LoadFromBytes(cut, std::vector<BYTE>(c.bytes.begin(), c.bytes.begin() + n)))) << c.what << " cut to " << n;
        }
    }
}

// A whole child chunk whose end lies past its parent's payload, the stream holding it all: the
// child is read (its fields take what it holds) and the parent's load fails on the overrun, from
// a parent's payload that ends inside the child's headers, its first version or its second.
TEST(PersistCorrupt, ChildChunkPastItsParentsPayload) {
    const WORD id = 0x0F16;
    const std::vector<BYTE> child = Chunk(id, 1, Cat({Chunk(id, 0, U32(7)), Chunk(id, 1, U16(9))}));
    for (ULONGLONG shortBy : {1ull, 2ull, 14ull, 30ull}) {
        const std::vector<BYTE> payload = Cat({child, U32(0x5A5A)});
        const ULONGLONG claimed = 12 + child.size() - shortBy;
        CPairParent parent;
        EXPECT_EQ(LoadFromBytes(parent, Cat({U64(claimed), U16(0), U16(0x0F32), payload})), STG_E_INVALIDHEADER) << shortBy;
        EXPECT_EQ(parent.m_child.m_value, 7u) << shortBy;
        EXPECT_EQ(parent.m_child.m_extra, 9u) << shortBy;
        EXPECT_EQ(parent.m_after, 0u) << shortBy;
    }
}

TEST(PersistCorrupt, NestingIsBounded) {
    CChain ok;
    EXPECT_EQ(LoadFromBytes(ok, ChainBytes(kMaxPersistNesting)), S_OK);
    CChain deep;
    EXPECT_EQ(LoadFromBytes(deep, ChainBytes(kMaxPersistNesting + 1)), STG_E_INVALIDHEADER);
}

namespace {

// Version 0: a flag, then 1: a child of the same class inline, or 2: a chain loaded from another
// stream (a load of its own, inside this one).
class CHop : public COVKPersistObject {
public:
    explicit CHop(IStream* other) : COVKPersistObject(MakePersistTag(0x0F21, 0)), m_other(other) {}
    ~CHop() override { delete m_child; }
    STDMETHOD(Serialize)(DWORD, CPersistArchive* ar) override {
        BYTE flag = 0;
        HRESULT hr = ar->SerializeBytes(1, &flag);
        if (FAILED(hr)) return hr;
        if (flag == 2) return m_far.Load(m_other);
        m_child = new CHop(m_other);
        return ar->SerializeChild(m_child->GetPersistStreamInitFace());
    }
    IStream* m_other;
    CHop* m_child = nullptr;
    CChain m_far;
};

std::vector<BYTE> HopBytes(int depth) {
    std::vector<BYTE> inner = Chunk(0x0F21, 0, Hex("02"));
    for (int i = 1; i < depth; ++i) inner = Chunk(0x0F21, 0, Cat({Hex("01"), inner}));
    return inner;
}

}  // namespace

// The bound counts every chunk being read on the thread, whether the streams are read in
// sessions of their own, one inside the other, or one call at a time.
TEST(PersistCorrupt, NestingIsBoundedAcrossStreams) {
    constexpr int kNear = 100;
    for (int batchedNear = 0; batchedNear < 2; ++batchedNear) {
        for (int batchedFar = 0; batchedFar < 2; ++batchedFar) {
            for (int extra = 0; extra < 2; ++extra) {
                StreamHolder nearBytes(StreamOf(HopBytes(kNear)));
                StreamHolder farBytes(StreamOf(ChainBytes(kMaxPersistNesting - kNear + extra)));
                talvotest::CUnbatchedStream plainNear(nearBytes), plainFar(farBytes);
                IStream* nearStream = batchedNear ? static_cast<IStream*>(nearBytes) : &plainNear;
                IStream* farStream = batchedFar ? static_cast<IStream*>(farBytes) : &plainFar;
                CHop top(farStream);
                EXPECT_EQ(top.Load(nearStream), extra ? STG_E_INVALIDHEADER : S_OK)
                    << "near batched " << batchedNear << ", far batched " << batchedFar << ", depth past the bound " << extra;
            }
        }
    }
    // The count is back at zero after each: the deepest chain allowed still loads alone.
    CChain ok;
    EXPECT_EQ(LoadFromBytes(ok, ChainBytes(kMaxPersistNesting)), S_OK);
}

// ---- The base classes' faces ---------------------------------------------------------------

TEST(PersistFaces, QueryInterfaceRefCountAndCopy) {
    CLeaf obj;
    void* unk = nullptr;
    void* init = nullptr;
    void* ps = nullptr;
    void* other = &obj;
    ASSERT_EQ(obj.QueryInterface(IID_IUnknown, &unk), S_OK);
    ASSERT_EQ(obj.QueryInterface(IID_IPersistStreamInit, &init), S_OK);
    ASSERT_EQ(obj.QueryInterface(IID_IPersistStream, &ps), S_OK);
    EXPECT_EQ(unk, init);
    EXPECT_EQ(init, static_cast<void*>(obj.GetPersistStreamInitFace()));
    EXPECT_EQ(ps, static_cast<void*>(obj.GetPersistStreamFace()));
    EXPECT_EQ(obj.QueryInterface(IID_IPersist, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    // The secondary face forwards to the same object and count.
    IPersistStreamInit* face = obj.GetPersistStreamInitFace();
    EXPECT_EQ(face->AddRef(), 4u);
    EXPECT_EQ(face->InitNew(), S_OK);
    EXPECT_EQ(obj.Release(), 3u);
    for (int i = 0; i < 3; ++i) obj.Release();
    EXPECT_EQ(obj.Release(), static_cast<ULONG>(-1));  // never destroys; the owner does
    obj.AddRef();

    CLSID clsid = IID_IPersistStream;
    EXPECT_EQ(obj.GetClassID(&clsid), S_FALSE);
    EXPECT_EQ(clsid, CLSID_NULL);
    EXPECT_EQ(obj.GetClassID(nullptr), E_POINTER);

    obj.AddRef();
    obj.SetDirty(TRUE);
    CLeaf copy(obj);
    EXPECT_EQ(copy.IsDirty(), S_OK);
    EXPECT_EQ(copy.Release(), 0u);  // the copy carries the count over
    EXPECT_EQ(copy.GetPersistId(), 0x0F01);

    // Tags are checked by the per-version operations.
    StreamHolder s(NewStream());
    ULONGLONG n = 0;
    EXPECT_EQ(obj.LoadVersion(MakePersistTag(0x0F02, 0), s, 4), E_INVALIDARG);
    EXPECT_EQ(obj.SaveVersion(MakePersistTag(0x0F01, 1), s, &n, TRUE), E_INVALIDARG);
    EXPECT_EQ(obj.SaveVersion(MakePersistTag(0x0F01, 0), s, nullptr, TRUE), E_POINTER);
    EXPECT_EQ(obj.GetVersionSize(MakePersistTag(0x0F01, 0), &n), S_OK);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(obj.Load(nullptr), STG_E_INVALIDPOINTER);
    EXPECT_EQ(obj.Save(nullptr, TRUE), STG_E_INVALIDPOINTER);
    EXPECT_EQ(obj.GetSizeMax(nullptr), E_POINTER);
}

TEST(PersistFaces, NullWriteStreamCounts) {
    CNullWriteStream s;
    ULONG n = 0;
    ULARGE_INTEGER pos;
    LARGE_INTEGER move;
    EXPECT_EQ(s.Write("abcd", 4, &n), S_OK);
    EXPECT_EQ(n, 4u);
    move.QuadPart = -2;
    EXPECT_EQ(s.Seek(move, STREAM_SEEK_CUR, &pos), S_OK);
    EXPECT_EQ(pos.QuadPart, 2u);
    EXPECT_EQ(s.Write("x", 1, nullptr), S_OK);
    EXPECT_EQ(s.GetSize(), 4u);
    move.QuadPart = 6;
    EXPECT_EQ(s.Seek(move, STREAM_SEEK_END, &pos), S_OK);
    EXPECT_EQ(s.GetSize(), 10u);
    move.QuadPart = -11;
    EXPECT_EQ(s.Seek(move, STREAM_SEEK_END, &pos), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(s.Seek(move, 7, &pos), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(s.Seek(move, STREAM_SEEK_SET, nullptr), STG_E_INVALIDPOINTER);
    char buf[2];
    EXPECT_EQ(s.Read(buf, 2, &n), E_NOTIMPL);
    void* p = &s;
    EXPECT_EQ(s.QueryInterface(IID_IPersistStream, &p), E_NOTIMPL);
    EXPECT_EQ(s.QueryInterface(IID_ISequentialStream, &p), S_OK);
    EXPECT_EQ(s.Release(), 0u);
    STATSTG st;
    ASSERT_EQ(s.Stat(&st, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(std::u16string(st.pwcsName), u"NullWriteStream");
    EXPECT_EQ(st.cbSize.QuadPart, 10u);
    EXPECT_EQ(st.type, static_cast<DWORD>(STGTY_STREAM));
    CoTaskMemFree(st.pwcsName);
    ASSERT_EQ(s.Stat(&st, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(st.pwcsName, nullptr);
}

TEST(PersistFaces, LockAndStreamsWithoutTable) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    {
        class CLocked : public COVKPersistObject {
        public:
            explicit CLocked(CRITICAL_SECTION* lock) : COVKPersistObject(MakePersistTag(0x0F30, 1), lock, 0) {}
            STDMETHOD(Serialize)(DWORD tag, CPersistArchive* ar) override { return ar->SerializeDWord(&m_v[PersistTagVersion(tag)]); }
            DWORD m_v[2] = {1, 2};
        } a(&cs), b(&cs);
        StreamHolder s(NewStream());
        ASSERT_EQ(a.Save(s, TRUE), S_OK);
        EXPECT_EQ(a.IsDirty(), S_FALSE);
        Rewind(s);
        b.m_v[0] = b.m_v[1] = 0;
        ASSERT_EQ(b.Load(s), S_OK);  // the lock is taken again inside the reader
        EXPECT_EQ(b.m_v[1], 2u);
        ULARGE_INTEGER max;
        ASSERT_EQ(b.GetSizeMax(&max), S_OK);
        EXPECT_EQ(max.QuadPart, 12u + 16u + 16u);
        // Without a table of contents LoadInstance reads nothing.
        Rewind(s);
        EXPECT_EQ(b.LoadInstance(s, 0, TRUE), S_OK);
        EXPECT_EQ(PositionOf(s), 0u);
    }
    DeleteCriticalSection(&cs);
}

TEST(PersistArchive, ChildHooks) {
    class CHooked : public CLeaf {
    public:
        STDMETHOD(BeforeSerialize)(CPersistArchive*) override {
            ++before;
            return beforeResult;
        }
        STDMETHOD(AfterSerialize)(CPersistArchive*) override {
            ++after;
            return afterResult;
        }
        int before = 0, after = 0;
        HRESULT beforeResult = S_OK, afterResult = S_OK;
    } child;
    child.m_value = 5;
    StreamHolder s(NewStream());
    CPersistArchive ar(s, TRUE, TRUE);
    child.beforeResult = E_ABORT;
    EXPECT_EQ(ar.SerializeChild(child.GetPersistStreamInitFace()), E_ABORT);
    EXPECT_EQ(PositionOf(s), 0u);  // nothing saved after a failed before-hook
    child.beforeResult = S_OK;
    child.afterResult = E_UNEXPECTED;
    EXPECT_EQ(ar.SerializeChild(child.GetPersistStreamInitFace()), E_UNEXPECTED);
    EXPECT_EQ(PositionOf(s), 16u);
    EXPECT_EQ(ar.SerializeStream(child.GetPersistStreamFace()), S_OK);  // no hooks
    EXPECT_EQ(child.before, 2);
    EXPECT_EQ(child.after, 1);
    EXPECT_EQ(PositionOf(s), 32u);
}

TEST(PersistArchive, ChildHooksOfAlternatingClassesReachTheirOwnObject) {
    // The same faces at other places in the whole object: a cached offset of one class must not
    // be used for the other.
    class CCounting : public CLeaf {
    public:
        STDMETHOD(BeforeSerialize)(CPersistArchive*) override {
            ++before;
            return S_OK;
        }
        int before = 0;
    };
    struct CPad {
        virtual ~CPad() = default;
        char bytes[40] = {};
    };
    class CPadded : public CPad, public CCounting {};
    CCounting plain;
    CPadded padded;
    CLeaf unhooked;  // its hooks are the base's: no counter to touch
    StreamHolder s(NewStream());
    CPersistArchive ar(s, TRUE, TRUE);
    IPersistStreamInit* order[] = {plain.GetPersistStreamInitFace(), padded.GetPersistStreamInitFace(),
                                   unhooked.GetPersistStreamInitFace(), padded.GetPersistStreamInitFace(),
                                   plain.GetPersistStreamInitFace(), plain.GetPersistStreamInitFace()};
    for (IPersistStreamInit* child : order) ASSERT_EQ(ar.SerializeChild(child), S_OK);
    EXPECT_EQ(plain.before, 3);
    EXPECT_EQ(padded.before, 2);
    EXPECT_EQ(padded.bytes[0], 0);
    EXPECT_EQ(PositionOf(s), 6u * 16u);
}

TEST(PersistStream, LoaderThatReadsLessGoesOnAtThePayloadsEnd) {
    // Stored by a writer with a trailing field this loader does not read, followed by a leaf.
    // Single version (the payload read whole) and two versions (inner chunks):
    const struct {
        const char* bytes;
        WORD version;
    } cases[] = {
        {"14 00 00 00 00 00 00 00 | 00 00 13 0F | 05 00 00 00 | 06 00 00 00", 0},
        {"2C 00 00 00 00 00 00 00 | 01 00 13 0F | 14 00 00 00 00 00 00 00 | 00 00 13 0F | 05 00 00 00 | 06 00 00 00"
         " | 0C 00 00 00 00 00 00 00 | 01 00 13 0F",
         1},
    };
    class CShortReader : public COVKPersistObject {
    public:
        explicit CShortReader(WORD version) : COVKPersistObject(MakePersistTag(0x0F13, version)) {}
        STDMETHOD(Serialize)(DWORD tag, CPersistArchive* ar) override {
            return PersistTagVersion(tag) == 0 ? ar->SerializeDWord(&m_value) : S_OK;
        }
        DWORD m_value = 0;
    };
    for (const auto& c : cases) {
        std::vector<BYTE> bytes = Hex(c.bytes);
        const std::vector<BYTE> leaf = Hex("10 00 00 00 00 00 00 00 | 00 00 01 0F | 09 00 00 00");
        bytes.insert(bytes.end(), leaf.begin(), leaf.end());
        StreamHolder s(StreamOf(bytes));
        CShortReader shortReader(c.version);
        CLeaf after;
        ASSERT_EQ(shortReader.Load(s), S_OK) << c.version;
        EXPECT_EQ(shortReader.m_value, 5u);
        ASSERT_EQ(after.Load(s), S_OK) << c.version;
        EXPECT_EQ(after.m_value, 9u);
    }
}

// A body that moves the stream itself reads where the stream stands, also before the window a
// file is read through (the load starts 8 bytes into it), and its archive keeps it inside its
// payload: past the payload's end nothing is left and a field read fails keeping its value;
// back inside, the bytes left are counted from where it stands.
TEST(PersistStream, ABodyThatMovesTheStreamReadsWhereItStandsInsideItsPayload) {
    class CMover : public COVKPersistObject {
    public:
        CMover() : COVKPersistObject(MakePersistTag(0x0F15, 0)) {}
        STDMETHOD(Serialize)(DWORD, CPersistArchive* ar) override {
            if (ar->IsStoring()) return E_UNEXPECTED;
            IStream* s = ar->GetStream();
            HRESULT hr = ar->SerializeDWord(&a);
            if (SUCCEEDED(hr)) hr = persistio::SeekTo(s, 4);  // inside the bytes before the chunk
            if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&before);
            if (SUCCEEDED(hr)) hr = persistio::SeekTo(s, 36);  // inside the next chunk
            if (SUCCEEDED(hr)) {
                pastLeft = ar->CheckRemaining(1, 1);
                pastRead = ar->SerializeDWord(&past);
                hr = persistio::SeekTo(s, 24);  // back after the first field
            }
            if (SUCCEEDED(hr)) backLeft = ar->CheckRemaining(1, 4);
            if (SUCCEEDED(hr)) backTooMuch = ar->CheckRemaining(2, 4);
            return SUCCEEDED(hr) ? ar->SerializeDWord(&b) : hr;
        }
        DWORD a = 0, before = 0, past = 77, b = 0;
        HRESULT pastLeft = S_OK, pastRead = S_OK, backLeft = E_FAIL, backTooMuch = S_OK;
    };
    const std::vector<BYTE> bytes =
        Hex("11 22 33 44 55 66 77 88 | 14 00 00 00 00 00 00 00 | 00 00 15 0F | 05 00 00 00 | 06 00 00 00"
            " | 10 00 00 00 00 00 00 00 | 00 00 01 0F | 09 00 00 00");
    talvotest::TempDir dir;
    const std::string path = dir.file("moved.bin");
    ASSERT_TRUE(WriteBytes(path, bytes));
    CFile file(Utf8ToUtf16(path).c_str(), CFile::modeRead);
    ASSERT_TRUE(file.IsOpen());
    CFileStream fileStream(&file);
    StreamHolder memory(StreamOf(bytes));
    for (IStream* s : {static_cast<IStream*>(memory), static_cast<IStream*>(&fileStream)}) {
        SCOPED_TRACE(s == memory ? "memory" : "file");
        ASSERT_EQ(persistio::SeekTo(s, 8), S_OK);
        CMover mover;
        ASSERT_EQ(mover.Load(s), S_OK);
        EXPECT_EQ(mover.a, 5u);
        EXPECT_EQ(mover.before, 0x88776655u);
        EXPECT_EQ(mover.pastLeft, STG_E_READFAULT);
        EXPECT_EQ(mover.pastRead, STG_E_READFAULT);
        EXPECT_EQ(mover.past, 77u);
        EXPECT_EQ(mover.backLeft, S_OK);
        EXPECT_EQ(mover.backTooMuch, STG_E_READFAULT);
        EXPECT_EQ(mover.b, 6u);
        EXPECT_EQ(PositionOf(s), 28u);
        CLeaf after;
        ASSERT_EQ(after.Load(s), S_OK);
        EXPECT_EQ(after.m_value, 9u);
    }
}

// A body that moves the stream past its payload and then reads a field through the archive is
// refused at that read (the field keeps its value), not handed the next chunk's bytes.
TEST(PersistStream, AFieldReadAfterTheBodyLeftItsPayloadIsRefused) {
    class CLeaver : public COVKPersistObject {
    public:
        CLeaver() : COVKPersistObject(MakePersistTag(0x0F16, 0)) {}
        STDMETHOD(Serialize)(DWORD, CPersistArchive* ar) override {
            if (ar->IsStoring()) return E_UNEXPECTED;
            IStream* s = ar->GetStream();
            HRESULT hr = persistio::SeekTo(s, 24);  // inside the next chunk, nothing read yet
            if (SUCCEEDED(hr)) pastRead = ar->SerializeDWord(&past);
            if (SUCCEEDED(hr)) hr = persistio::SeekTo(s, 12);
            if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&a);
            return SUCCEEDED(hr) ? ar->SerializeDWord(&b) : hr;
        }
        DWORD a = 0, b = 0, past = 77;
        HRESULT pastRead = S_OK;
    };
    const std::vector<BYTE> bytes = Hex("14 00 00 00 00 00 00 00 | 00 00 16 0F | 05 00 00 00 | 06 00 00 00"
                                        " | 10 00 00 00 00 00 00 00 | 00 00 01 0F | 09 00 00 00");
    StreamHolder s(StreamOf(bytes));
    CLeaver leaver;
    ASSERT_EQ(leaver.Load(s), S_OK);
    EXPECT_EQ(leaver.pastRead, STG_E_READFAULT);
    EXPECT_EQ(leaver.past, 77u);
    EXPECT_EQ(leaver.a, 5u);
    EXPECT_EQ(leaver.b, 6u);
    EXPECT_EQ(PositionOf(s), 20u);
    CLeaf after;
    ASSERT_EQ(after.Load(s), S_OK);
    EXPECT_EQ(after.m_value, 9u);
}

// A body that goes back inside the bytes it wrote and writes less there than it had: everything
// it wrote stays, in a memory stream written in place and through a file stream's window alike,
// as the same calls made one by one leave it.
TEST(PersistStream, ABodyThatGoesBackInsideItsBytesKeepsThemAll) {
    class CRewriter : public COVKPersistObject {
    public:
        CRewriter() : COVKPersistObject(MakePersistTag(0x0F17, 0)) {}
        STDMETHOD(Serialize)(DWORD, CPersistArchive* ar) override {
            BYTE bytes[20];
            for (BYTE i = 0; i < 20; ++i) bytes[i] = static_cast<BYTE>(0xA0 + i);
            HRESULT hr = ar->SerializeBytes(20, bytes);
            LARGE_INTEGER back;
            back.QuadPart = -14;
            if (SUCCEEDED(hr)) hr = ar->GetStream()->Seek(back, STREAM_SEEK_CUR, nullptr);
            WORD w = 0x5555;
            if (SUCCEEDED(hr)) hr = ar->SerializeWord(&w);
            LARGE_INTEGER ahead;
            ahead.QuadPart = 12;  // onto the end of the bytes, which the chunk's length then covers
            return SUCCEEDED(hr) ? ar->GetStream()->Seek(ahead, STREAM_SEEK_CUR, nullptr) : hr;
        }
    };
    CRewriter body;
    StreamHolder oneByOne(NewStream());
    talvotest::CUnbatchedStream plain(oneByOne);
    ASSERT_EQ(body.Save(&plain, TRUE), S_OK);
    const std::vector<BYTE> expected = BytesOf(oneByOne);
    ASSERT_EQ(expected.size(), 32u);
    EXPECT_EQ(expected[12 + 6], 0x55);
    EXPECT_EQ(expected[12 + 19], 0xA0 + 19);

    StreamHolder memory(NewStream());
    ASSERT_EQ(body.Save(memory, TRUE), S_OK);
    EXPECT_TRUE(BytesOf(memory) == expected);

    talvotest::TempDir dir;
    const std::string path = dir.file("rewritten.bin");
    {
        CFile file(Utf8ToUtf16(path).c_str(), CFile::modeCreate | CFile::modeReadWrite);
        ASSERT_TRUE(file.IsOpen());
        CFileStream stream(&file);
        ASSERT_EQ(body.Save(&stream, TRUE), S_OK);
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<BYTE> onDisk(64);
    onDisk.resize(std::fread(onDisk.data(), 1, onDisk.size(), f));
    std::fclose(f);
    EXPECT_TRUE(onDisk == expected);
}

// A memory stream is read in place while it loads: its block is locked for the load and for no
// longer, and a call in the middle of the load that makes the block move (here a SetSize far
// beyond it) leaves the rest of the load reading the moved bytes, not the old ones.
// A load that starts inside a file reads ahead from there; a body that goes back before that
// start and loads a child's chunk lying there reads its bytes, as the stream read one call at a
// time gives them.
TEST(PersistStream, ABodyThatGoesBackBeforeWhereTheLoadStartedReadsTheBytesThere) {
    class CLooksBack : public COVKPersistObject {
    public:
        CLooksBack() : COVKPersistObject(MakePersistTag(0x0F33, 0)) {}
        STDMETHOD(Serialize)(DWORD, CPersistArchive* ar) override {
            HRESULT hr = ar->SerializeDWord(&m_a);
            ULARGE_INTEGER end{};
            LARGE_INTEGER to;
            to.QuadPart = 0;
            if (SUCCEEDED(hr)) hr = ar->GetStream()->Seek(to, STREAM_SEEK_CUR, &end);
            if (SUCCEEDED(hr)) hr = ar->GetStream()->Seek(to, STREAM_SEEK_SET, nullptr);
            if (SUCCEEDED(hr)) hr = ar->SerializeChild(m_leaf.GetPersistStreamInitFace());
            to.QuadPart = static_cast<LONGLONG>(end.QuadPart);
            return SUCCEEDED(hr) ? ar->GetStream()->Seek(to, STREAM_SEEK_SET, nullptr) : hr;
        }
        DWORD m_a = 0;
        CLeaf m_leaf;
    };
    std::vector<BYTE> bytes = Chunk(0x0F01, 0, U32(0xCAFEF00D));
    while (bytes.size() < 40) bytes.push_back(static_cast<BYTE>(bytes.size()));
    const std::vector<BYTE> chunk = Chunk(0x0F33, 0, U32(0x11223344));
    bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    auto loadAt40 = [](IStream* s, CLooksBack* into) {
        LARGE_INTEGER at;
        at.QuadPart = 40;
        EXPECT_EQ(s->Seek(at, STREAM_SEEK_SET, nullptr), S_OK);
        return into->Load(s);
    };
    StreamHolder memory(StreamOf(bytes));
    talvotest::CUnbatchedStream plain(memory);
    CLooksBack oneByOne;
    ASSERT_EQ(loadAt40(&plain, &oneByOne), S_OK);
    EXPECT_EQ(oneByOne.m_a, 0x11223344u);
    EXPECT_EQ(oneByOne.m_leaf.m_value, 0xCAFEF00Du);

    CLooksBack inPlace;
    EXPECT_EQ(loadAt40(memory, &inPlace), S_OK);
    EXPECT_EQ(inPlace.m_leaf.m_value, 0xCAFEF00Du);

    talvotest::TempDir dir;
    const std::string path = dir.file("looks-back.bin");
    ASSERT_TRUE(WriteBytes(path, bytes));
    CFile file(Utf8ToUtf16(path).c_str(), CFile::modeRead);
    ASSERT_TRUE(file.IsOpen());
    CFileStream stream(&file);
    CLooksBack fromFile;
    EXPECT_EQ(loadAt40(&stream, &fromFile), S_OK);
    EXPECT_EQ(fromFile.m_a, 0x11223344u);
    EXPECT_EQ(fromFile.m_leaf.m_value, 0xCAFEF00Du);
    EXPECT_EQ(PositionOf(&stream), bytes.size());
}

TEST(PersistStream, MemoryStreamReadInPlaceSurvivesTheBlockMoving) {
    class CGrowsWhileLoading : public COVKPersistObject {
    public:
        CGrowsWhileLoading() : COVKPersistObject(MakePersistTag(0x0F14, 0)) {}
        STDMETHOD(Serialize)(DWORD, CPersistArchive* ar) override {
            HRESULT hr = ar->SerializeDWord(&m_first);
            if (SUCCEEDED(hr) && !ar->IsStoring() && m_grow) {
                IStream* s = ar->GetStream();
                HGLOBAL block = nullptr;
                ULARGE_INTEGER size;
                size.QuadPart = 32ull << 20;  // past what grows in place: the block moves
                if (SUCCEEDED(GetHGlobalFromStream(CPersistBufferedStream::Underlying(s), &block)))
                    m_locksDuring = GlobalFlags(block) & GMEM_LOCKCOUNT;
                hr = s->SetSize(size);
            }
            if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&m_second);
            return hr;
        }
        DWORD m_first = 0, m_second = 0;
        bool m_grow = false;
        UINT m_locksDuring = 99;
    };
    CGrowsWhileLoading saved;
    saved.m_first = 0x11223344;
    saved.m_second = 0x55667788;
    const std::vector<BYTE> bytes = SaveToBytes(saved);
    CLeaf leaf;
    leaf.m_value = 0xABCD;
    const std::vector<BYTE> leafBytes = SaveToBytes(leaf);

    for (bool grow : {false, true}) {
        std::vector<BYTE> all = bytes;
        all.insert(all.end(), leafBytes.begin(), leafBytes.end());
        StreamHolder s(StreamOf(all));
        HGLOBAL block = nullptr;
        ASSERT_EQ(GetHGlobalFromStream(s, &block), S_OK);
        CGrowsWhileLoading loaded;
        loaded.m_grow = grow;
        ASSERT_EQ(loaded.Load(s), S_OK) << grow;
        EXPECT_EQ(loaded.m_first, 0x11223344u);
        EXPECT_EQ(loaded.m_second, 0x55667788u);
        if (grow) {
            EXPECT_EQ(loaded.m_locksDuring, 1u);
        }
        CLeaf after;
        ASSERT_EQ(after.Load(s), S_OK) << grow;
        EXPECT_EQ(after.m_value, 0xABCDu);
        EXPECT_EQ(PositionOf(s), all.size());
        ASSERT_EQ(GetHGlobalFromStream(s, &block), S_OK);
        EXPECT_EQ(GlobalFlags(block) & GMEM_LOCKCOUNT, 0u) << grow;
    }
    // A load that fails part-way unlocks the block too.
    StreamHolder cut(StreamOf(std::vector<BYTE>(bytes.begin(), bytes.end() - 2)));
    CGrowsWhileLoading loaded;
    EXPECT_NE(loaded.Load(cut), S_OK);
    HGLOBAL block = nullptr;
    ASSERT_EQ(GetHGlobalFromStream(cut, &block), S_OK);
    EXPECT_EQ(GlobalFlags(block) & GMEM_LOCKCOUNT, 0u);
}

// A memory stream is written in place while it saves. What the block holds and where the stream
// stands after the save are what the same save one call at a time leaves: a tree that passes the
// size where the block moves into a reservation of its own, one saved from the middle of bytes
// already there, and one whose body asks the stream's size part-way (a call passed through, after
// which the save goes on through a window of its own).
TEST(PersistStream, MemoryStreamWrittenInPlaceHoldsWhatOneCallAtATimeWrites) {
    // CVersionedLeaf: each child writes an outer header and two inner ones.
    class CBulk : public COVKPersistObject {
    public:
        CBulk() : COVKPersistObject(MakePersistTag(0x0F15, 1)) {}
        STDMETHOD(Serialize)(DWORD tag, CPersistArchive* ar) override {
            HRESULT hr = S_OK;
            for (DWORD i = 0; SUCCEEDED(hr) && i < m_pieces; ++i) {
                std::vector<BYTE> piece(m_pieceBytes, static_cast<BYTE>(i * 7 + PersistTagVersion(tag)));
                hr = ar->SerializeBytes(static_cast<DWORD>(piece.size()), piece.data());
                if (SUCCEEDED(hr) && m_leaves) {
                    CLeaf leaf;
                    leaf.m_value = i;
                    hr = ar->SerializeChild(leaf.GetPersistStreamInitFace());
                }
                for (DWORD k = 0; SUCCEEDED(hr) && k < m_versionedLeaves; ++k) {
                    CVersionedLeaf leaf;
                    leaf.m_value = i * 131 + k;
                    leaf.m_extra = static_cast<WORD>(k);
                    hr = ar->SerializeChild(leaf.GetPersistStreamInitFace());
                }
                if (SUCCEEDED(hr) && m_askSize && i == m_pieces / 2) {
                    STATSTG st{};
                    hr = ar->GetStream()->Stat(&st, STATFLAG_NONAME);
                }
            }
            return hr;
        }
        DWORD m_pieces = 0, m_pieceBytes = 0, m_versionedLeaves = 0;
        bool m_leaves = false, m_askSize = false;
    };
    struct Case {
        const char* name;
        DWORD pieces, pieceBytes;
        bool leaves, askSize;
        size_t before;  // bytes in the stream before the save, which starts in their middle
        DWORD versionedLeaves = 0;  // two-version children after each piece
        bool pastTheEnd = false;    // the save starts beyond the stream's bytes instead
    };
    const Case cases[] = {
        {"small", 40, 3, true, false, 0},
        {"past the move", 300, 40000, true, false, 0},
        {"one large write", 1, 9u << 20, false, false, 0},
        {"from the middle", 200, 1000, true, false, 50000},
        {"size asked", 300, 40000, true, true, 1000},
        // Headers of 12 and 24 bytes meet every end of the room, in place and in a window of
        // its own that goes out as it fills (a save beyond the stream's end).
        {"versioned children", 7, 5, false, false, 0, 30011},
        {"versioned children past the end", 7, 5, false, false, 100, 30011, true},
    };
    for (const Case& c : cases) {
        CBulk bulk;
        bulk.m_pieces = c.pieces;
        bulk.m_pieceBytes = c.pieceBytes;
        bulk.m_leaves = c.leaves;
        bulk.m_askSize = c.askSize;
        bulk.m_versionedLeaves = c.versionedLeaves;
        std::vector<BYTE> start(c.before, 0xC3);
        StreamHolder inPlace(StreamOf(start)), oneByOne(StreamOf(start));
        LARGE_INTEGER middle;
        middle.QuadPart = static_cast<LONGLONG>(c.pastTheEnd ? c.before + 777 : c.before / 2);
        inPlace.get()->Seek(middle, STREAM_SEEK_SET, nullptr);
        oneByOne.get()->Seek(middle, STREAM_SEEK_SET, nullptr);
        talvotest::CUnbatchedStream plain(oneByOne);
        ASSERT_EQ(bulk.Save(inPlace, TRUE), S_OK) << c.name;
        ASSERT_EQ(bulk.Save(&plain, TRUE), S_OK) << c.name;
        EXPECT_EQ(PositionOf(inPlace), PositionOf(oneByOne)) << c.name;
        EXPECT_TRUE(BytesOf(inPlace) == BytesOf(oneByOne)) << c.name;
        HGLOBAL block = nullptr;
        ASSERT_EQ(GetHGlobalFromStream(inPlace, &block), S_OK);
        EXPECT_EQ(GlobalSize(block), BytesOf(oneByOne).size()) << c.name;
        // And it loads back.
        Rewind(inPlace);
        inPlace.get()->Seek(middle, STREAM_SEEK_SET, nullptr);
        CBulk back;
        back.m_pieces = c.pieces;
        back.m_pieceBytes = c.pieceBytes;
        back.m_leaves = c.leaves;
        back.m_versionedLeaves = c.versionedLeaves;
        EXPECT_EQ(back.Load(inPlace), S_OK) << c.name;
    }
}
