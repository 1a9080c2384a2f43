/*
 * Checks two ways of framing a run of bytes in a CFile with a four-byte little-endian length:
 * CFileSection, whose length counts its own four bytes, and CFileBlock, whose length counts the
 * payload alone. Writing puts down a placeholder, lets the caller write through the file itself,
 * then goes back to patch the length, so an end call must follow the payload. Reading starts at
 * the file's current position, and each section or block has to be skipped to its end before the
 * next is opened. The tests compare raw bytes and file positions, then feed in damaged lengths and
 * failing writes.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/FileSection.h"
#include "platform/mfc/File.h"
#include "platform/win/Errors.h"
#include "tests/support/TempDir.h"
#include "tests/support/FileFaults.h"

namespace {

using Bytes = std::vector<BYTE>;

// Copies each char into one UTF-16 unit without decoding, so the result is right only for ASCII
// paths.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Reads through a standard stream instead of CFile, so the check does not depend on the code under
// test. A file that cannot be opened gives an empty vector.
Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncation matters because the damaged-length cases reuse one path: a 5-byte case written after
// an 8-byte one must not keep the old tail.
void WriteAll(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class FileSectionTest : public ::testing::Test {
protected:
    std::u16string Path() const { return Wide(m_path); }
    // Must stay declared before m_path, whose initialiser calls it; members are initialised in
    // declaration order.
    talvotest::TempDir m_dir;
    std::string m_path = m_dir.file("sections.bin");
};

TEST_F(FileSectionTest, RoundTripWithTheExactBytes) {
    {
        // The inner scope closes the file before ReadAll opens the same path.
        CFile file(Path().c_str(), CFile::modeCreate | CFile::modeReadWrite);
        ASSERT_TRUE(file.IsOpen());
        CFileSection full(&file, CFileSection::modeWrite);
        BYTE payload[20];
        for (int i = 0; i < 20; ++i) payload[i] = static_cast<BYTE>(i);
        ASSERT_TRUE(file.Write(payload, 20));
        EXPECT_EQ(full.EndWrite(), S_OK);
        // A section with no payload still takes four bytes, and its stored length is 4.
        CFileSection empty(&file, CFileSection::modeWrite);
        EXPECT_EQ(empty.EndWrite(), S_OK);
        CFileBlock block(&file);
        ASSERT_TRUE(block.BeginWrite());
        ASSERT_TRUE(file.Write("xyz", 3));
        EXPECT_TRUE(block.EndWrite());
        CFileBlock emptyBlock(&file);
        ASSERT_TRUE(emptyBlock.BeginWrite());
        EXPECT_TRUE(emptyBlock.EndWrite());
        EXPECT_FALSE(emptyBlock.EndWrite());  // not writing any more
        // 24 for the full section, 4 for the empty one, 4 + 3 for the block and 4 for the empty
        // block make 39.
        EXPECT_EQ(file.GetPosition(), 39u);
    }
    // The section's length is 24, its 4 length bytes plus 20 of payload, lowest byte first.
    Bytes expected = {24, 0, 0, 0};
    for (int i = 0; i < 20; ++i) expected.push_back(static_cast<BYTE>(i));
    // The empty section stores 4 where the empty block stores 0, and \"xyz\" stores 3: the two
    // formats differ in whether the length field counts itself.
    expected.insert(expected.end(), {4, 0, 0, 0, 3, 0, 0, 0, 'x', 'y', 'z', 0, 0, 0, 0});
    EXPECT_EQ(ReadAll(m_path), expected);

    CFile file(Path().c_str(), CFile::modeRead);
    ASSERT_TRUE(file.IsOpen());
    BYTE buffer[32] = {};
    // Starts at a value that is neither 0 nor 1, so the later checks show that SkipRest really
    // wrote it.
    BYTE complete = 9;
    {
        CFileSection full(&file, CFileSection::modeRead);
        EXPECT_FALSE(full.IsDamaged());
        EXPECT_EQ(full.Read(buffer, 10), 10u);
        EXPECT_EQ(buffer[9], 9);
        // Ten of the 20 payload bytes are still unread, at position 14. SkipRest succeeds and
        // moves to 24, but reports the section as not read completely.
        EXPECT_EQ(full.SkipRest(&complete), S_OK);
        EXPECT_EQ(complete, 0);
        EXPECT_EQ(file.GetPosition(), 24u);
    }
    {
        CFileSection empty(&file, CFileSection::modeRead);
        EXPECT_EQ(empty.Read(buffer, 1), 0u);
        EXPECT_EQ(empty.SkipRest(&complete), S_OK);
        EXPECT_EQ(complete, 1);
        EXPECT_EQ(file.GetPosition(), 28u);  // did not move
    }
    CFileBlock block(&file);
    EXPECT_EQ(block.BeginRead(), 3u);
    // The block's length field starts at 28, so its payload runs from 32 to 35.
    EXPECT_EQ(block.GetEnd(), 35u);
    // The payload was not read, so without this skip the next block would take its length from the
    // bytes of \"xyz\".
    EXPECT_TRUE(block.SkipToEnd());
    CFileBlock emptyBlock(&file);
    EXPECT_EQ(emptyBlock.BeginRead(), 0u);
    // BeginRead gives 0 for a damaged block as well as for an empty one; IsDamaged tells them
    // apart.
    EXPECT_FALSE(emptyBlock.IsDamaged());
    EXPECT_EQ(emptyBlock.GetEnd(), 39u);  // equals its start
}

TEST_F(FileSectionTest, ReadsStayInsideTheSectionAndRefuseAMovedFile) {
    // The length 24 covers the field and 20 payload bytes. The final 99 lies outside the section,
    // so a read that goes too far would find a real byte there.
    WriteAll(m_path, {24, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 99});
    CFile file(Path().c_str(), CFile::modeRead);
    CFileSection section(&file, CFileSection::modeRead);
    BYTE buffer[32];
    // A request that does not fit is refused whole, not shortened to the 20 bytes available.
    EXPECT_EQ(section.Read(buffer, 21), 0u);           // one byte past the end
    // Added to position 4 in 32 bits, this count would give 3 and seem to lie inside the section.
    EXPECT_EQ(section.Read(buffer, 0xFFFFFFFFu), 0u);  // would wrap a 32-bit sum
    EXPECT_EQ(section.Read(buffer, 5), 5u);
    // The section last left the file at 9. It compares that position with the actual one, so even
    // a move within its bounds makes the next read return 0.
    file.Seek(10, CFile::begin);  // someone else moves the file, still inside the section
    EXPECT_EQ(section.Read(buffer, 2), 0u);
    BYTE complete = 9;
    // Skipping still works after the foreign move, because the target is the section's end and not
    // an offset from the current position.
    EXPECT_EQ(section.SkipRest(&complete), S_OK);
    EXPECT_EQ(complete, 0);
    EXPECT_EQ(file.GetPosition(), 24u);
    EXPECT_EQ(section.Read(buffer, 1), 0u);  // closed

    CFile out(Path().c_str(), CFile::modeReadWrite);
    CFileSection writing(&out, CFileSection::modeWrite);
    EXPECT_EQ(writing.Read(buffer, 1), 0u);
    CFileSection reading(&out, CFileSection::modeRead);
    EXPECT_EQ(reading.EndWrite(), E_UNEXPECTED);  // never patches a section it only reads
}

TEST_F(FileSectionTest, DamagedLengthsFailWithoutTrustingTheLength) {
    // Each byte string is read twice, once as a section and once as a block, with separate
    // expectations because the same length can be valid for one and damaged for the other.
    struct Case {
        const char* what;
        Bytes file;
        BOOL sectionDamaged;
        UINT sectionPayload;
        DWORD blockLength;
        BOOL blockDamaged;
    };
    const Case cases[] = {
        {"short length field", {0x10, 0x00}, TRUE, 0, 0, TRUE},
        {"empty file", {}, TRUE, 0, 0, TRUE},
        {"length 0", {0, 0, 0, 0, 1, 2}, TRUE, 0, 0, FALSE},
        {"length 3", {3, 0, 0, 0, 1}, TRUE, 0, 0, TRUE},
        {"past the end", {100, 0, 0, 0, 1, 2, 3, 4}, TRUE, 0, 0, TRUE},
        {"negative", {0, 0, 0, 0x80, 1, 2, 3, 4}, TRUE, 0, 0, TRUE},
        {"huge", {0xFF, 0xFF, 0xFF, 0xFF, 1}, TRUE, 0, 0, TRUE},
        {"exactly to the end", {8, 0, 0, 0, 1, 2, 3, 4}, FALSE, 4, 0, TRUE},
        {"block exactly to the end", {4, 0, 0, 0, 1, 2, 3, 4}, FALSE, 0, 4, FALSE},
    };
    // Length 0 is too small for a section but is a valid empty block. Length 8 with four bytes
    // following fits a section exactly, while as a block it asks for eight and is damaged; length
    // 4 is an empty section or a full block.
    for (const Case& c : cases) {
        WriteAll(m_path, c.file);
        CFile file(Path().c_str(), CFile::modeRead);
        ASSERT_TRUE(file.IsOpen()) << c.what;
        {
            CFileSection section(&file, CFileSection::modeRead);
            EXPECT_EQ(section.IsDamaged(), c.sectionDamaged) << c.what;
            BYTE buffer[4];
            BYTE complete = 9;
            if (c.sectionDamaged) {
                EXPECT_EQ(section.Read(buffer, 1), 0u) << c.what;
                EXPECT_EQ(section.SkipRest(&complete), STG_E_READFAULT) << c.what;
                EXPECT_EQ(complete, 0) << c.what;
                // A damaged section sends the file to its end, so a caller that carries on finds
                // no bytes to misread as another section.
                EXPECT_EQ(file.GetPosition(), c.file.size()) << c.what;
            } else {
                EXPECT_EQ(section.Read(buffer, c.sectionPayload), c.sectionPayload) << c.what;
                EXPECT_EQ(section.Read(buffer, 1), 0u) << c.what;
                EXPECT_EQ(section.SkipRest(&complete), S_OK) << c.what;
                EXPECT_EQ(complete, 1) << c.what;
            }
        }
        // The section moved the file, and the block has to read the same length field from the
        // start.
        file.SeekToBegin();
        CFileBlock block(&file);
        EXPECT_EQ(block.BeginRead(), c.blockLength) << c.what;
        EXPECT_EQ(block.IsDamaged(), c.blockDamaged) << c.what;
        if (c.blockDamaged) {
            EXPECT_EQ(block.GetEnd(), c.file.size()) << c.what;
            EXPECT_EQ(file.GetPosition(), c.file.size()) << c.what;
        }
    }
}

TEST_F(FileSectionTest, FailedLengthWritesAreReportedAndAbandonRewinds) {
    {
        CFile file(Path().c_str(), CFile::modeCreate | CFile::modeReadWrite);
        // The limit is the 4 placeholder bytes plus the 4 of \"abcd\".
        talvotest::SetWriteFault(file, 8);  // placeholder and payload fit, the length patch does not
        CFileSection section(&file, CFileSection::modeWrite);
        ASSERT_TRUE(file.Write("abcd", 4));
        EXPECT_EQ(section.EndWrite(), STG_E_MEDIUMFULL);
        EXPECT_EQ(section.EndWrite(), E_UNEXPECTED);  // closed
    }
    {
        CFile file(Path().c_str(), CFile::modeCreate | CFile::modeReadWrite);
        // Even the placeholder fails here. The section's constructor has no return value, so the
        // error surfaces in EndWrite, while the block reports it at once from BeginWrite.
        talvotest::SetWriteFault(file, 0);
        CFileSection section(&file, CFileSection::modeWrite);
        EXPECT_EQ(section.EndWrite(), STG_E_MEDIUMFULL);
        CFileBlock block(&file);
        EXPECT_FALSE(block.BeginWrite());
    }
    {
        CFile file(Path().c_str(), CFile::modeCreate | CFile::modeReadWrite);
        talvotest::SetWriteFault(file, 7);  // placeholder and payload fit, the length patch does not
        CFileBlock block(&file);
        ASSERT_TRUE(block.BeginWrite());
        ASSERT_TRUE(file.Write("abc", 3));
        EXPECT_FALSE(block.EndWrite());
        EXPECT_EQ(file.GetLastCause(), CFileException::diskFull);
    }
    {
        CFile file(Path().c_str(), CFile::modeCreate | CFile::modeReadWrite);
        CFileBlock block(&file);
        ASSERT_TRUE(block.BeginWrite());
        ASSERT_TRUE(file.Write("unfinished", 10));
        // With TRUE the file goes back to where the block's length field began, so the next block
        // overwrites the abandoned one.
        block.Abandon(TRUE);
        EXPECT_EQ(file.GetPosition(), 0u);
        EXPECT_FALSE(block.EndWrite());  // abandoned
        CFileBlock again(&file);
        ASSERT_TRUE(again.BeginWrite());
        ASSERT_TRUE(file.Write("ok", 2));
        EXPECT_TRUE(again.EndWrite());
    }
    const Bytes bytes = ReadAll(m_path);
    // The abandoned block was 14 bytes and its replacement is 6, so old bytes may follow. Only the
    // first six are compared.
    ASSERT_GE(bytes.size(), 6u);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 6), (Bytes{2, 0, 0, 0, 'o', 'k'}));
}

}  // namespace
