// Panel pictures read as panel blocks and .bmp files bring them: a picture made by an outside
// tool decodes to the pixels that tool reports, identical pictures share one image, and damaged or
// unsupported headers are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "panels/SharedBitmap.h"
#include "platform/mfc/MemFile.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace {

// A path that cannot be opened gives an empty vector rather than an error, so the caller's own
// checks have to catch it.
std::vector<BYTE> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

// A small 24-bit BMP by hand: width x height, every pixel (r, g, b) = (x, y, 7).
std::vector<BYTE> Bmp24(int width, int height, DWORD headerSize = 40) {
    // Rows are padded to a multiple of four bytes: width 5 has 15 bytes of pixels, and (120 + 31)
    // / 32 * 4 makes the row 16.
    const size_t row = ((24 * width + 31) / 32) * 4;
    // With a 12-byte header the pixels start at 26, so the depth and size fields written below at
    // fixed offsets land among them. For a 4 x 4 picture the pixel loop then overwrites those
    // bytes.
    std::vector<BYTE> b(14 + headerSize + row * height, 0);
    auto put32 = [&](size_t at, DWORD v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<BYTE>(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, static_cast<DWORD>(b.size()));
    put32(10, 14 + headerSize);
    put32(14, headerSize);
    put32(18, static_cast<DWORD>(width));
    put32(22, static_cast<DWORD>(height));
    b[26] = 1;
    b[28] = 24;
    put32(34, static_cast<DWORD>(row * height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Rows are stored bottom up, so y = 0 goes into the last one. For 5 x 3 that row
            // starts at 54 + 16 * 2 = 86.
            BYTE* p = &b[14 + headerSize + row * (height - 1 - y) + 3 * x];
            // The bytes go blue, green, red: pixel (4, 2) is stored as 07 02 04 and reads back as
            // 0x040207.
            p[0] = 7, p[1] = static_cast<BYTE>(y), p[2] = static_cast<BYTE>(x);
        }
    return b;
}

// consumed, when given, receives the file position after Load whether or not Load succeeded, so a
// test can see how far the reader went.
BOOL LoadBytes(CSharedBitmap* bitmap, std::vector<BYTE>& bytes, ULONGLONG* consumed = nullptr) {
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    const BOOL ok = bitmap->Load(&file);
    if (consumed) *consumed = file.GetPosition();
    return ok;
}

TEST(SharedBitmap, APaletteBmpFromAnOutsideToolDecodesToItsPixels) {
    TALVO_REQUIRE_COMMAND("convert");
    talvotest::TempDir dir;
    const std::string bmp = dir.file("t.bmp");
    ASSERT_TRUE(talvotest::RunTool("convert -size 32x144 gradient: -type Palette BMP3:" + bmp).Ok());
    const talvotest::ToolRun rgb = talvotest::RunTool("convert " + bmp + " -depth 8 rgb:-");
    ASSERT_TRUE(rgb.Ok());
    // Three bytes a pixel. The loop below indexes this output directly, so a short one has to stop
    // the test here.
    ASSERT_EQ(rgb.out.size(), 32u * 144u * 3u);
    std::vector<BYTE> bytes = ReadAll(bmp);
    CSharedBitmap picture;
    ASSERT_TRUE(LoadBytes(&picture, bytes));
    EXPECT_EQ(picture.GetWidth(), 32);
    EXPECT_EQ(picture.GetHeight(), 144);
    // Differences are counted, so a wrong decoder gives one failure instead of up to 4608.
    int wrong = 0;
    for (int y = 0; y < 144; ++y)
        for (int x = 0; x < 32; ++x) {
            const BYTE* p = reinterpret_cast<const BYTE*>(rgb.out.data()) + 3 * (y * 32 + x);
            const DWORD expected = static_cast<DWORD>(p[0]) << 16 | p[1] << 8 | p[2];
            wrong += picture.PixelAt(x, y) != expected;
        }
    EXPECT_EQ(wrong, 0);
}

TEST(SharedBitmap, IdenticalPicturesShareOneImageWithTheirOwnNumber) {
    std::vector<BYTE> a = Bmp24(5, 3), b = Bmp24(5, 3), c = Bmp24(6, 3);
    CSharedBitmap first, second, other;
    ASSERT_TRUE(LoadBytes(&first, a));
    ASSERT_TRUE(LoadBytes(&second, b));
    ASSERT_TRUE(LoadBytes(&other, c));
    EXPECT_EQ(first.GetIdentity(), second.GetIdentity());
    // Two holders, first and second; the wider picture has an image of its own.
    EXPECT_EQ(first.GetShareCount(), 2);
    EXPECT_NE(first.GetIdentity(), other.GetIdentity());
    EXPECT_EQ(other.PixelAt(4, 2), 0x040207u);
    // Numbers are never handed out twice, whatever the images' addresses.
    std::vector<DWORD> ids;
    // Each picture is destroyed before the next is made, so the same address may come round again.
    // The strictly rising check below would fail if a number came back with it.
    for (int i = 0; i < 100; ++i) {
        CSharedBitmap fresh;
        ids.push_back(fresh.GetIdentity());
    }
    for (size_t i = 1; i < ids.size(); ++i) EXPECT_GT(ids[i], ids[i - 1]);

    // Saved and read back, the same bytes and the same image.
    CMemFile saved;
    ASSERT_TRUE(first.Save(&saved));
    std::vector<BYTE> again(static_cast<size_t>(saved.GetLength()));
    // Saving leaves the position at the end, where a read would return nothing.
    saved.SeekToBegin();
    saved.Read(again.data(), static_cast<UINT>(again.size()));
    EXPECT_EQ(again, a);
    CSharedBitmap third;
    ASSERT_TRUE(LoadBytes(&third, again));
    EXPECT_EQ(third.GetIdentity(), first.GetIdentity());
    // The count is three because first and second are still alive when third joins them.
    EXPECT_EQ(first.GetShareCount(), 3);
}

TEST(SharedBitmap, AnEmptyPictureIsTwoZeroBytes) {
    // The two bytes after the zeros stand for whatever follows the picture in a longer stream; the
    // position of 2 checked below shows that they were left unread.
    std::vector<BYTE> bytes = {0, 0, 0x42, 0x4D};
    CSharedBitmap picture;
    ULONGLONG consumed = 0;
    EXPECT_TRUE(LoadBytes(&picture, bytes, &consumed));
    EXPECT_TRUE(picture.IsEmpty());
    EXPECT_EQ(consumed, 2u);
    CMemFile saved;
    ASSERT_TRUE(picture.Save(&saved));
    EXPECT_EQ(saved.GetLength(), 2u);
    // Empty pictures are all alike: a second one read shares the first.
    CSharedBitmap second;
    std::vector<BYTE> zero = {0, 0};
    EXPECT_TRUE(LoadBytes(&second, zero));
    EXPECT_EQ(second.GetIdentity(), picture.GetIdentity());
}

TEST(SharedBitmap, HeadersThatCannotBeReadAreRefused) {
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
    };
    std::vector<Case> cases = {
        {"core header", Bmp24(4, 4, 12)},
        {"later, longer header", Bmp24(4, 4, 124)},
        {"cut bits", Bmp24(4, 4)},
        {"zero width", Bmp24(4, 4)},
        {"huge width", Bmp24(4, 4)},
        {"colour table larger than the depth allows", Bmp24(4, 4)},
        {"bits offset past the end", Bmp24(4, 4)},
        {"not BM", Bmp24(4, 4)},
    };
    // A 4-pixel row is exactly 12 bytes without padding, so the byte dropped belongs to a pixel.
    cases[2].bytes.resize(cases[2].bytes.size() - 1);
    std::memset(&cases[3].bytes[18], 0, 4);
    // Byte 21 is the top byte of the width, which turns 4 into 0x7F000004.
    cases[4].bytes[21] = 0x7F;
    cases[5].bytes[28] = 8, cases[5].bytes[46] = 1, cases[5].bytes[47] = 1;  // 8 bits, 257 colours
    // The top byte of the bits offset: 54 becomes 0x40000036, far past the end of the data.
    cases[6].bytes[13] = 0x40;
    cases[7].bytes[0] = 'X';
    for (Case& c : cases) {
        CSharedBitmap picture;
        EXPECT_FALSE(LoadBytes(&picture, c.bytes)) << c.what;
        EXPECT_TRUE(picture.IsEmpty()) << c.what;
    }
}

TEST(SharedBitmap, TilesStartOnTheGridLineAtOrBeforeTheArea) {
    struct Case {
        int start, origin, size, first;
    } const cases[] = {
        {12, 5, 10, 5}, {5, 5, 10, 5}, {4, 5, 10, -5}, {-3, 5, 10, -5}, {-15, 0, 10, -20}, {-20, 0, 10, -20}, {0, 0, 10, 0},
    };
    // Starts left of the origin need division that rounds down. For start 4 and origin 5, -1 / 10
    // truncates to 0 and would give 5, to the right of the area; the line wanted is -5.
    for (const Case& c : cases) EXPECT_EQ(CSharedBitmap::TileStart(c.start, c.origin, c.size), c.first) << c.start;
}

}  // namespace
