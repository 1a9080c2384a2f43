// Little-endian fields against bytes worked out by hand, appended and stored in place alike.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/persist/LittleEndian.h"

namespace {

// Every byte differs, so a misplaced one shows. The first three fields are stored low byte first,
// and the last eight bytes keep their order.
constexpr GUID kSample = {0x01020304, 0x0506, 0x0708, {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10}};

TEST(LittleEndianTest, AppendedFieldsHaveTheLowByteFirst) {
    std::vector<BYTE> b = {0xEE};  // appends keep what is there
    persistio::AppendU16(b, 0xA1B2);
    persistio::AppendU32(b, 0xDEADBEEF);
    persistio::AppendU64(b, 0x0102030405060708ull);
    persistio::AppendDouble(b, 1.0);  // 0x3FF0000000000000
    persistio::AppendGuid(b, kSample);
    const std::vector<BYTE> expected = {0xEE, 0xB2, 0xA1, 0xEF, 0xBE, 0xAD, 0xDE, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03,
                                        0x02, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F, 0x04, 0x03, 0x02,
                                        0x01, 0x06, 0x05, 0x08, 0x07, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10};
    EXPECT_EQ(b, expected);

    // Offset 3 skips the 0xEE byte and the two-byte field, so the patch lands on 0xDEADBEEF.
    persistio::PatchU32(b, 3, 0x00000102);
    // The range ends with the first byte of the 64-bit field, 08, which shows that the patch
    // stopped after four bytes.
    EXPECT_EQ(std::vector<BYTE>(b.begin() + 1, b.begin() + 8),
              (std::vector<BYTE>{0xB2, 0xA1, 0x02, 0x01, 0x00, 0x00, 0x08}));
    EXPECT_EQ(b.size(), expected.size());
}

TEST(LittleEndianTest, StoredFieldsReadBackAndMatchTheAppendedOnes) {
    std::vector<BYTE> appended;
    persistio::AppendU32(appended, 0x80000001);
    persistio::AppendDouble(appended, -0.15625);
    persistio::AppendGuid(appended, kSample);

    // 4 bytes for the integer, 8 for the double and 16 for the GUID, at offsets 0, 4 and 12.
    BYTE stored[28] = {};
    persistio::PutU32(stored, 0x80000001);
    persistio::PutDouble(stored + 4, -0.15625);
    persistio::PutGuid(stored + 12, kSample);
    EXPECT_EQ(std::vector<BYTE>(stored, stored + 28), appended);

    EXPECT_EQ(persistio::GetU32(stored), 0x80000001u);
    // -0.15625 is -5/32, which binary holds exactly, so plain equality works.
    EXPECT_EQ(persistio::GetDouble(stored + 4), -0.15625);
    EXPECT_TRUE(persistio::GetGuid(stored + 12) == kSample);
    EXPECT_EQ(persistio::GetU16(stored + 12), 0x0304);
    // The GUID's first eight bytes are 04 03 02 01 06 05 08 07; read low byte first, the last
    // becomes the highest.
    EXPECT_EQ(persistio::GetU64(stored + 12), 0x0708050601020304ull);
}

}  // namespace
