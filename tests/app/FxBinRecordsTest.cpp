// The effects bins' records: the 188-byte entry description and the 204-byte drag record, laid
// out field by field (read back by python3's struct module), refused whole when any field is out
// of shape; the table of chains a drag may name; and the small text helpers the bins share.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/views/strips/FxBinRecords.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace {

// {11223344-5566-7788-99AA-BBCCDDEEFF00}
constexpr GUID kRecClass = {0x11223344, 0x5566, 0x7788, {0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00}};
// {0A0B0C0D-0E0F-1011-1213-141516171819}
constexpr GUID kRecInstance = {0x0A0B0C0D, 0x0E0F, 0x1011, {0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19}};

// Builds the valid record that the refusal cases spoil one piece at a time, so it must itself be
// accepted by Read. The entry's version is not set here; the 4 that Python reads comes from the
// record's own code.
PlugInDragData SampleRecord() {
    PlugInDragData d;
    d.isMidi = 0;
    d.chainToken = 0xA1B2C3D4;
    d.sourceIndex = 3;
    d.info.clsid = kRecClass;
    std::strcpy(d.info.name, "Gain");
    d.info.state1 = d.info.state2 = 1;
    d.info.bypassed = 1;
    d.info.instanceId = kRecInstance;
    d.info.wantsHost = 1;
    d.sourceIsSurround = 1;
    return d;
}

// Write is given no size, so the buffer must already have its full kPlugInDragBytes before the
// call.
std::vector<BYTE> Bytes(const PlugInDragData& d) {
    std::vector<BYTE> b(kPlugInDragBytes);
    d.Write(b.data());
    return b;
}

TEST(FxBinRecords, TheDragRecordReadsBackWithPythonsStructModule) {
    TALVO_REQUIRE_COMMAND("python3");
    talvotest::TempDir dir;
    const std::string path = dir.file("record.bin");
    const std::vector<BYTE> b = Bytes(SampleRecord());
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file before Python opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    // The offsets add up to the whole record: 12 bytes of leading words, 188 of entry (12 to 200)
    // and a last word make 204. Inside the entry the name runs from 20 to 148 and the instance
    // GUID from 160 to 176. The "<" formats read little-endian without padding, and bytes_le
    // expects the first three GUID fields little-endian, as the struct holds them in memory.
    const std::string out = talvotest::ToolFirstLine(
        "python3 -c 'import struct, uuid, sys\n"
        "b = open(sys.argv[1], \"rb\").read()\n"
        "kind, token, index = struct.unpack_from(\"<IIi\", b, 0)\n"
        "info = b[12:200]\n"
        "(surround,) = struct.unpack_from(\"<I\", b, 200)\n"
        "version = struct.unpack_from(\"<I\", info, 0)[0]\n"
        "clsid = uuid.UUID(bytes_le=info[4:20])\n"
        "name = info[20:148].split(b\"\\0\")[0].decode()\n"
        "s1, s2, byp = struct.unpack_from(\"<III\", info, 148)\n"
        "inst = uuid.UUID(bytes_le=info[160:176])\n"
        "ph, synth, host = struct.unpack_from(\"<III\", info, 176)\n"
        "print(len(b), kind, hex(token), index, version, clsid, name, s1, s2, byp, inst, ph, synth, host, surround)' '" +
        path + "'");
    EXPECT_EQ(out,
              "204 0 0xa1b2c3d4 3 4 11223344-5566-7788-99aa-bbccddeeff00 Gain 1 1 1 "
              "0a0b0c0d-0e0f-1011-1213-141516171819 0 0 1 1");
    // The round trip alone would miss an error made alike in Write and Read; the Python output
    // above rules that out.
    PlugInDragData back;
    ASSERT_TRUE(PlugInDragData::Read(b.data(), b.size(), &back));
    EXPECT_EQ(back.chainToken, 0xA1B2C3D4u);
    EXPECT_EQ(back.sourceIndex, 3);
    EXPECT_TRUE(IsEqualGUID(back.info.instanceId, kRecInstance));
    EXPECT_STREQ(back.info.name, "Gain");
    EXPECT_EQ(back.sourceIsSurround, 1u);
}

TEST(FxBinRecords, ARecordOutOfShapeIsRefusedWhole) {
    struct Case {
        const char* what;
        size_t size;
        size_t at;       // the byte changed (SIZE_MAX: none)
        DWORD value;     // written as a little-endian word at `at`
    };
    constexpr size_t kNone = size_t(-1);
    // The offsets used are 0 for the kind, 4 for the token, 8 for the index, 12 for the entry's
    // version and 200 for the surround flag. Rows that change the size change no word, so the
    // four-byte write below stays inside the buffer. Versions on both sides of 4 are refused.
    const Case cases[] = {
        {"the record itself", kPlugInDragBytes, kNone, 0},
        {"empty", 0, kNone, 0},
        {"one byte short", 203, kNone, 0},
        {"one byte long", 205, kNone, 0},
        {"huge", 1 << 20, kNone, 0},
        {"kind 2", kPlugInDragBytes, 0, 2},
        {"kind all bits", kPlugInDragBytes, 0, 0xFFFFFFFF},
        {"surround flag 2", kPlugInDragBytes, 200, 2},
        {"surround flag high bit", kPlugInDragBytes, 200, 0x80000000},
        {"no token", kPlugInDragBytes, 4, 0},
        {"negative index", kPlugInDragBytes, 8, 0xFFFFFFFF},
        {"version 0", kPlugInDragBytes, 12, 0},
        {"version 1", kPlugInDragBytes, 12, 1},
        {"version 2", kPlugInDragBytes, 12, 2},
        {"version 3", kPlugInDragBytes, 12, 3},
        {"version 5", kPlugInDragBytes, 12, 5},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> b = Bytes(SampleRecord());
        b.resize(c.size);
        if (c.at != kNone)
            for (int i = 0; i < 4; ++i) b[c.at + size_t(i)] = BYTE(c.value >> (8 * i));
        PlugInDragData out;
        // The sample's index is 3, so 77 surviving a refused read shows that the output was not
        // touched, even partly.
        out.sourceIndex = 77;
        const BOOL read = PlugInDragData::Read(b.data(), b.size(), &out);
        EXPECT_EQ(read, c.at == kNone && c.size == kPlugInDragBytes) << c.what;
        if (!read) {
            EXPECT_EQ(out.sourceIndex, 77) << c.what << ": a refused record writes nothing";
        }
    }
    // A name that fills its 128 bytes without a terminator.
    std::vector<BYTE> b = Bytes(SampleRecord());
    // Offset 12 is the entry and 20 the name within it, so bytes 32 to 159 become letters and no
    // zero is left in the field.
    std::memset(b.data() + 12 + 20, 'x', kPlugInNameBytes);
    PlugInDragData out;
    EXPECT_FALSE(PlugInDragData::Read(b.data(), b.size(), &out));
    // A name of 127 letters is the longest kept.
    b = Bytes(SampleRecord());
    // One byte fewer leaves byte 159 as Write stored it. The read succeeds only if that byte is
    // zero, which makes 127 letters the limit.
    std::memset(b.data() + 12 + 20, 'y', kPlugInNameBytes - 1);
    ASSERT_TRUE(PlugInDragData::Read(b.data(), b.size(), &out));
    EXPECT_EQ(std::strlen(out.info.name), kPlugInNameBytes - 1);
}

TEST(FxBinRecords, TheChainTableNamesLiveChainsOnlyAndTheProcessFormatThisProcessOnly) {
    int a = 0, b = 0;
    // Plain ints can stand in for chains because the test needs nothing of them but distinct
    // addresses.
    const DWORD ta = fxdrag::Register(&a), tb = fxdrag::Register(&b);
    EXPECT_NE(ta, 0u);
    EXPECT_NE(tb, 0u);
    EXPECT_NE(ta, tb);
    EXPECT_EQ(fxdrag::Register(&a), ta) << "a chain keeps its token while named";
    EXPECT_EQ(fxdrag::Lookup(ta), &a);
    EXPECT_EQ(fxdrag::Lookup(tb), &b);
    EXPECT_EQ(fxdrag::Lookup(0), nullptr);
    fxdrag::Forget(&a);
    EXPECT_EQ(fxdrag::Lookup(ta), nullptr) << "a forgotten chain is no longer found";
    EXPECT_EQ(fxdrag::Lookup(tb), &b);
    // Tokens are drawn at random: a thousand chains named in turn get a thousand tokens.
    std::set<DWORD> seen;
    // The vector gets its full size first, since growing it could move the elements and change the
    // addresses already registered. The set drops duplicates, so its size equals 1000 only if no
    // token repeated.
    std::vector<int> chains(1000);
    for (int& c : chains) seen.insert(fxdrag::Register(&c));
    EXPECT_EQ(seen.size(), chains.size());
    // The table outlives this test while the ints do not, so each address still registered is
    // forgotten here; a was already removed above.
    for (int& c : chains) fxdrag::Forget(&c);
    fxdrag::Forget(&b);

    BYTE p[4];
    // The id is stored low byte first: 0x01020304 becomes 04 03 02 01. A buffer of three bytes or
    // a null one does not match, even with the right id.
    fxdrag::WriteProcess(p, 0x01020304);
    EXPECT_EQ(p[0], 0x04);
    EXPECT_EQ(p[3], 0x01);
    EXPECT_TRUE(fxdrag::IsProcess(p, 4, 0x01020304));
    EXPECT_FALSE(fxdrag::IsProcess(p, 4, 0x01020305));
    EXPECT_FALSE(fxdrag::IsProcess(p, 3, 0x01020304));
    EXPECT_FALSE(fxdrag::IsProcess(nullptr, 4, 0x01020304));
}

TEST(FxBinRecords, AnsiToWideBoundedAlwaysTerminates) {
    struct Case {
        const char* source;
        int n;
        int result;
        std::u16string kept;  // the buffer up to its first 0
    };
    // The result counts the terminator: "Reverb" needs 6 + 1 = 7 elements, so 7 just fits and 4
    // gives 0. "a" into one element fails for the same reason.
    const Case cases[] = {
        {"Reverb", 4, 0, u""},  // too small: the converter's 0, a terminator in element 3
        {"Reverb", 7, 7, u"Reverb"},
        {"Reverb", 16, 7, u"Reverb"},
        {"", 4, 1, u""},
        {"Caf\xe9", 8, 5, u"Caf\u00e9"},  // the system code page, 1252
        {"a", 1, 0, u""},
    };
    for (const Case& c : cases) {
        // The buffer is longer than the size passed on, and filled with '#', so a write at element
        // n shows up.
        std::vector<WCHAR> buffer(size_t(c.n) + 2, u'#');
        const int r = AnsiToWideBounded(buffer.data(), c.source, c.n);
        EXPECT_EQ(r, c.result) << c.source << " into " << c.n;
        // The last element must be 0 even when the text ends earlier: "" into 4 returns 1, yet
        // element 3 is cleared as well.
        EXPECT_EQ(buffer[size_t(c.n) - 1], 0) << c.source << " into " << c.n;
        EXPECT_EQ(buffer[size_t(c.n)], u'#') << "nothing past the buffer";
        if (r > 0) {
            EXPECT_EQ(std::u16string(buffer.data()), c.kept) << c.source;
        }
    }
    WCHAR one[2] = {u'#', u'#'};
    EXPECT_EQ(AnsiToWideBounded(one, nullptr, 1), 0);
    EXPECT_EQ(one[0], 0);
    // With a size of 0 there is no element to terminate, so only the returned 0 is checked.
    EXPECT_EQ(AnsiToWideBounded(one, "x", 0), 0);
}

TEST(FxBinRecords, SurfaceEntriesStartEmptyAndStringsDifferByExactComparison) {
    // Every field is dirtied first, so a field that the reset skipped would show. The function
    // returns its argument, and null passes through as null.
    SurfaceEntry e;
    e.kind = 7;
    e.id = kRecClass;
    e.words[0] = e.words[1] = e.words[2] = 9;
    e.name = u"Old";
    EXPECT_EQ(InitSurfaceEntry(&e), &e);
    EXPECT_EQ(e.kind, 0u);
    EXPECT_TRUE(IsEqualGUID(e.id, GUID_NULL));
    EXPECT_EQ(e.words[0] + e.words[1] + e.words[2], 0u);
    EXPECT_TRUE(e.name.IsEmpty());
    EXPECT_EQ(InitSurfaceEntry(nullptr), nullptr);

    struct Case {
        const char16_t* a;
        const char16_t* b;
        BOOL differ;
    };
    // TRUE means the strings differ. Case, a trailing space and an accent each count as a
    // difference, while two empty strings are equal.
    const Case cases[] = {
        {u"", u"", FALSE},     {u"Gain", u"Gain", FALSE}, {u"Gain", u"gain", TRUE},
        {u"Gain", u"Gain ", TRUE}, {u"", u"x", TRUE},     {u"Caf\u00e9", u"Cafe", TRUE},
    };
    for (const Case& c : cases) EXPECT_EQ(StringsDiffer(CString(c.a), CString(c.b)), c.differ);
}

}  // namespace
