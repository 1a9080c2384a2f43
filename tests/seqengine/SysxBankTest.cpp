/*
 * Checks a bank of system-exclusive bytes through its whole life: filling it by hand, from hex
 * text or from a file, printing it as hex, saving and loading it as a chunk, and entering it in a
 * project's table. The tests compare complete byte strings, so a change to the text layout or the
 * chunk layout shows up here at once. Failed calls are followed by a look at the bank, which must
 * still hold what it held before. Only the last test gives its banks a project; the others pass
 * null.
 */
#include "seqengine/SysxBank.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"
#include "model/Seq.h"
#include "platform/mfc/File.h"
#include "tests/model/ChunkBytes.h"
#include "tests/support/TempDir.h"

using namespace chunkbytes;

namespace {

// A cleared bank has null data and length 0, which makes an empty range here.
Bytes Data(const CSysxBank& b) { return Bytes(b.GetData(), b.GetData() + b.GetLength()); }

// The buffer starts full of question marks, so a size larger than the text needs would leave one
// at the end in place of the terminator.
std::u16string Hex(const CSysxBank& b, LONG width) {
    std::u16string text(b.GetHexTextSize(width), u'?');
    EXPECT_TRUE(b.FormatHex(text.data(), static_cast<DWORD>(text.size()), width));
    EXPECT_EQ(text.back(), u'\0');  // the text fills the size exactly
    text.pop_back();
    return text;
}

TEST(SysxBank, NameAndHexText) {
    CSysxBank b(nullptr, 3);
    EXPECT_EQ(std::u16string(b.GetName()), u"");
    b.SetName(u"GM Reset");
    EXPECT_EQ(std::u16string(b.GetName()), u"GM Reset");
    b.SetName(nullptr);
    EXPECT_EQ(std::u16string(b.GetName()), u"");

    EXPECT_EQ(Hex(b, 18), u"");
    const BYTE six[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    ASSERT_TRUE(b.AppendData(six, 6));
    // A width below 4, zero and negative included, is laid out as 4. The unfinished second line
    // gets no line break.
    for (LONG w : {4, 2, 0, -1}) EXPECT_EQ(Hex(b, w), u"F0 7E 7F 09 \r\n01 F7 ") << w;
    const BYTE two[] = {0xF0, 0xF7};
    ASSERT_TRUE(b.AppendData(two, 2));
    // Eight bytes fill both lines, so the last one ends in a break as well.
    EXPECT_EQ(Hex(b, 4), u"F0 7E 7F 09 \r\n01 F7 F0 F7 \r\n");
    // No line of 18 is filled: 8 * 3 characters and the terminator.
    EXPECT_EQ(b.GetHexTextSize(18), 25u);

    // The text needs 24 + 4 + 1 = 29 characters; a buffer too small gets an empty string, not a
    // cut one.
    WCHAR small[8];
    EXPECT_FALSE(b.FormatHex(small, 8, 4));
    EXPECT_EQ(small[0], 0);

    // 10 bytes at 4 a line: 30 + 4 + 1.
    CSysxBank ten(nullptr, 1);
    const BYTE bytes[10] = {0xF0};
    ten.AppendData(bytes, 10);
    EXPECT_EQ(ten.GetHexTextSize(4), 35u);
    EXPECT_EQ(ten.GetHexTextSize(0), 35u);
}

TEST(SysxBank, HexTextParsesBack) {
    CSysxBank b(nullptr, 1);
    LONG pos = -1;
    EXPECT_EQ(b.ParseHex(u"f0 7e 7f 06 01 f7", &pos), SYSX_PARSE_OK);
    EXPECT_EQ(Data(b), (Bytes{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}));
    // Digits pair up without spaces, and a lone digit before white space is a byte of its own: 1
    // becomes 01. The parse replaces the earlier bytes.
    EXPECT_EQ(b.ParseHex(u"F04310\t1\r\nF7", &pos), SYSX_PARSE_OK);
    EXPECT_EQ(Data(b), (Bytes{0xF0, 0x43, 0x10, 0x01, 0xF7}));
    struct Case {
        const char16_t* text;
        LONG result, pos;
    };
    // A bad character reports its index in the text, so the G of 7G is at 4; the other failures
    // leave the position at -1.
    const Case cases[] = {
        {u"F0 7G F7", SYSX_PARSE_BAD_CHAR, 4},
        {u"F0 x", SYSX_PARSE_BAD_CHAR, 3},
        {u"F0 01", SYSX_PARSE_NO_F7, -1},
        {u"", SYSX_PARSE_NO_F0, -1},
        {u"  \r\n", SYSX_PARSE_NO_F0, -1},
        {u"F7 F0", SYSX_PARSE_NO_F0, -1},
    };
    for (const Case& c : cases) {
        LONG at = -1;
        EXPECT_EQ(b.ParseHex(c.text, &at), c.result);
        EXPECT_EQ(at, c.pos);
        EXPECT_EQ(Data(b), (Bytes{0xF0, 0x43, 0x10, 0x01, 0xF7}));  // kept on failure
    }
    // Five bytes print on two lines, so this also parses across a line break.
    EXPECT_EQ(b.ParseHex(Hex(b, 2).c_str(), &pos), SYSX_PARSE_OK);
    EXPECT_EQ(Data(b), (Bytes{0xF0, 0x43, 0x10, 0x01, 0xF7}));
}

TEST(SysxBank, AppendFromAFile) {
    talvotest::TempDir dir;
    std::string path = dir.file("sysx.bin");
    const Bytes bytes = {0xF0, 0x01, 0xF7, 0xF0, 0x02, 0x03};
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    CFile file(std::u16string(path.begin(), path.end()).c_str(), CFile::modeRead);
    CSysxBank b(nullptr, 1);
    // A length of 0 is no message and leaves the file position alone: the next call still reads
    // from the first F0.
    EXPECT_EQ(b.AppendFromFile(&file, 0), SYSX_APPEND_NOT_MESSAGE);
    EXPECT_EQ(b.AppendFromFile(&file, 3), SYSX_APPEND_OK);
    EXPECT_EQ(b.AppendFromFile(&file, 3), SYSX_APPEND_NOT_MESSAGE);  // F0 02 03
    EXPECT_EQ(Data(b), (Bytes{0xF0, 0x01, 0xF7}));
    // Back to the second F0, with three bytes left to read.
    file.Seek(3, CFile::begin);
    EXPECT_EQ(b.AppendFromFile(&file, 0x7FFFFFFF), SYSX_APPEND_SHORT);
    EXPECT_EQ(Data(b), (Bytes{0xF0, 0x01, 0xF7}));
    b.ClearData();
    EXPECT_EQ(b.GetLength(), 0u);
    EXPECT_EQ(b.GetData(), nullptr);
}

TEST(SysxBank, ChunkRoundTripAndDamage) {
    CSysxBank b(nullptr, 7);
    b.SetName(u"XG On");
    b.SetPort(2);
    b.SetAutoSend(TRUE);
    const BYTE msg[] = {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};
    ASSERT_TRUE(b.AppendData(msg, 9));
    // Field order: name, number, auto-send byte, port, data length, data.
    const Bytes bytes =
        Chunk(0x1011, 0, Cat({Str("XG On"), U32(7), Bytes{1}, U32(2), U32(9), Bytes(msg, msg + 9)}));
    EXPECT_EQ(Saved(&b), bytes);

    // The number comes from the chunk, while CopyContentsFrom below leaves the copy its own number
    // 8.
    CSysxBank loaded(nullptr, CSysxBank::kNoNumber);
    MemStream s(bytes);
    ASSERT_EQ(loaded.Load(s), S_OK);
    EXPECT_EQ(loaded.GetNumber(), 7);
    EXPECT_EQ(Saved(&loaded), bytes);

    CSysxBank copy(nullptr, 8);
    ASSERT_TRUE(copy.CopyContentsFrom(b));
    EXPECT_EQ(Data(copy), Data(b));
    EXPECT_EQ(std::u16string(copy.GetName()), u"XG On");
    EXPECT_EQ(copy.GetNumber(), 8);

    CSysxBank empty(nullptr, 1);
    EXPECT_EQ(Saved(&empty), Chunk(0x1011, 0, Cat({Str(""), U32(1), Bytes{0}, U32(0), U32(0)})));

    // The length claims far more than the two bytes that follow.
    MemStream big(Chunk(0x1011, 0, Cat({Str("x"), U32(1), Bytes{0}, U32(0), U32(0xFFFFFFF0), Bytes{0xF0, 0xF7}})));
    EXPECT_EQ(loaded.Load(big), STG_E_READFAULT);
    // Ends before the port.
    MemStream cut(Chunk(0x1011, 0, Cat({Str("x"), U32(1), Bytes{0}})));
    EXPECT_EQ(loaded.Load(cut), STG_E_READFAULT);
    // Neither failed load left its name x or number 1 behind.
    EXPECT_EQ(Saved(&loaded), bytes);

    MemStream any;
    CPersistArchive ar(any, FALSE, FALSE);
    EXPECT_EQ(b.Serialize(MakePersistTag(0x1011, 1), &ar), static_cast<HRESULT>(0x8CA20008));
}

}  // namespace

namespace {

TEST(SysxBank, BanksEnterTheirProjectsTable) {
    // Declared outside the block so the banks can be deleted after both projects are gone.
    CSysxBank* made[3] = {};
    {
        CSeq first(nullptr), second(nullptr);
        made[0] = CSysxBank::Create(&first, 4);
        ASSERT_NE(made[0], nullptr);
        EXPECT_EQ(made[0]->GetProject(), &first);
        EXPECT_EQ(CSysxBank::Create(&first, 4), nullptr);  // the number is taken
        EXPECT_EQ(CSysxBank::Create(&first, 40000), nullptr);
        EXPECT_EQ(first.GetSysxBankCount(), 1);

        const BYTE msg[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
        made[0]->AppendData(msg, 6);
        made[0]->SetName(u"GM On");
        // The clone keeps number 4, so a second clone into the same project is refused as a
        // duplicate.
        made[1] = made[0]->CloneInto(&second);
        ASSERT_NE(made[1], nullptr);
        EXPECT_EQ(made[1]->GetProject(), &second);
        EXPECT_EQ(made[1]->GetNumber(), 4);
        EXPECT_EQ(Data(*made[1]), Data(*made[0]));
        EXPECT_EQ(std::u16string(made[1]->GetName()), u"GM On");
        EXPECT_EQ(made[0]->CloneInto(&second), nullptr);
        EXPECT_EQ(second.GetSysxBankCount(), 1);
    }
    // The project's table does not own the banks here: the engine's objects delete them.
    delete made[0];
    delete made[1];
}

}  // namespace
