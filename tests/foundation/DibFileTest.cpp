// The bitmap file reader against files ImageMagick writes from a picture this test makes: true
// colour and palette files, bottom-up, give back the picture's pixels; damaged files are refused.
#include "foundation/DibFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace {

constexpr int kW = 7, kH = 5;  // an odd width: the rows are padded

// Four colours in a pattern that tells rows and columns apart.
uint32_t Colour(int x, int y) {
    static const uint32_t colours[4] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0x00FFFFFFu};
    return colours[(x * 3 + y) % 4];
}

std::vector<uint8_t> Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class DibFile : public ::testing::Test {
protected:
    void SetUp() override {
        TALVO_REQUIRE_TOOL(talvotest::HaveCommand("convert"), "ImageMagick's convert is not installed");
        ppm = dir.file("in.ppm");
        std::ofstream out(ppm, std::ios::binary);
        out << "P6\n" << kW << " " << kH << "\n255\n";
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const uint32_t c = Colour(x, y);
                out.put(char(c >> 16)).put(char(c >> 8)).put(char(c));
            }
    }
    std::vector<uint8_t> Convert(const std::string& options, const std::string& name, const std::string& format = "BMP3") {
        const std::string bmp = dir.file(name);
        EXPECT_TRUE(talvotest::RunTool("convert " + ppm + " " + options + " " + format + ":" + bmp).Ok());
        return Read(bmp);
    }
    talvotest::TempDir dir;
    std::string ppm;
};

TEST_F(DibFile, TrueColourAndPaletteFilesGiveThePicture) {
    const struct {
        const char* options;
        int bits;
        const char* format = "BMP3";
    } cases[] = {{"-type TrueColor", 24},
                 {"-type Palette -colors 4", 8},
                 {"-type Palette -colors 4 -depth 4", 4},
                 {"-type Palette -colors 4 -compress RLE", 1008},  // run-length encoded
                 {"-define bmp:subtype=RGB565", 1016, "BMP"},     // bit fields in a later header
                 {"-define bmp:subtype=RGB555", 2016}};          // bit fields named, masks left out
    for (const auto& c : cases) {
        const std::vector<uint8_t> file = Convert(c.options, "out" + std::to_string(c.bits) + ".bmp", c.format);
        ASSERT_GT(file.size(), 54u) << c.options;
        DibImage image;
        ASSERT_TRUE(ParseDibFile(file.data(), file.size(), &image)) << c.options;
        ASSERT_EQ(kW, image.width);
        ASSERT_EQ(kH, image.height);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                EXPECT_EQ(Colour(x, y), image.pixels[size_t(y) * kW + x]) << c.options << " at " << x << "," << y;
    }
}

// What ImageMagick does not write: a top-down file (the true-colour file with its rows turned
// round and its height negative) and a 4-bit run-length file made by hand.
TEST_F(DibFile, TopDownAndFourBitRunLengthFilesGiveThePicture) {
    std::vector<uint8_t> file = Convert("-type TrueColor", "down.bmp");
    const size_t stride = (kW * 3 + 3) & ~size_t(3), at = 54;
    ASSERT_EQ(at + stride * kH, file.size());
    std::vector<uint8_t> flipped(file.begin(), file.begin() + at);
    for (int y = kH - 1; y >= 0; --y)
        flipped.insert(flipped.end(), file.begin() + at + stride * y, file.begin() + at + stride * (y + 1));
    const int32_t negative = -kH;
    std::memcpy(flipped.data() + 22, &negative, 4);
    DibImage image;
    ASSERT_TRUE(ParseDibFile(flipped.data(), flipped.size(), &image));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) EXPECT_EQ(Colour(x, y), image.pixels[size_t(y) * kW + x]) << x << "," << y;

    // 5 x 3, palette black, red, green: bottom row a run of five alternating 1 and 2, middle row a
    // literal 2 1 2 then end of line, top row moved right by 3 with a delta then a run of 2 reds.
    std::vector<uint8_t> rle(66, 0);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(rle.data() + at, &v, 4); };
    rle[0] = 'B', rle[1] = 'M';
    put32(10, 66);
    put32(14, 40);
    put32(18, 5);
    put32(22, 3);
    rle[26] = 1, rle[28] = 4;
    put32(30, 2);  // 4-bit run-length
    put32(46, 3);  // colours used
    put32(58, 0x00FF0000u);
    put32(62, 0x0000FF00u);
    const uint8_t codes[] = {5, 0x12, 0, 0, 0, 3, 0x21, 0x20, 0, 0, 0, 2, 3, 0, 2, 0x11, 0, 1};
    rle.insert(rle.end(), std::begin(codes), std::end(codes));
    ASSERT_TRUE(ParseDibFile(rle.data(), rle.size(), &image));
    ASSERT_EQ(5, image.width);
    ASSERT_EQ(3, image.height);
    const uint32_t K = 0, R = 0x00FF0000u, G = 0x0000FF00u;
    const uint32_t expected[3][5] = {{K, K, K, R, R}, {G, R, G, K, K}, {R, G, R, G, R}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(expected[y][x], image.pixels[size_t(y) * 5 + x]) << x << "," << y;
    // Codes that run past the data are refused.
    rle.resize(rle.size() - 8);
    rle.push_back(0);
    rle.push_back(9);  // a literal of nine with nothing after it
    EXPECT_FALSE(ParseDibFile(rle.data(), rle.size(), &image));
}

TEST_F(DibFile, DamagedFilesAreRefusedWhole) {
    const std::vector<uint8_t> good = Convert("-type TrueColor", "good.bmp");
    ASSERT_GT(good.size(), 60u);
    auto refused = [](std::vector<uint8_t> bytes) {
        DibImage image;
        image.width = 99;
        const bool ok = ParseDibFile(bytes.data(), bytes.size(), &image);
        return !ok && image.width == 99;  // nothing of a half-read picture
    };
    EXPECT_TRUE(refused(std::vector<uint8_t>(good.begin(), good.end() - 1)));  // last row cut
    EXPECT_TRUE(refused(std::vector<uint8_t>(good.begin(), good.begin() + 30)));
    auto patched = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> b = good;
        b[at] = value;
        return b;
    };
    EXPECT_TRUE(refused(patched(0, 'X')));      // not a bitmap file
    EXPECT_TRUE(refused(patched(28, 12)));      // 12 bits per pixel
    EXPECT_TRUE(refused(patched(30, 1)));       // run-length compressed
    EXPECT_TRUE(refused(patched(13, 0x7F)));    // pixels far past the end
    EXPECT_TRUE(refused(patched(21, 0x7F)));    // a huge width
    EXPECT_TRUE(refused(patched(25, 0x7F)));    // a huge height
    EXPECT_TRUE(refused({}));
}

}  // namespace

namespace {

// A run-length file of a few codes that states a picture its codes cannot reach (the fuzzer's
// 58-byte file took 1.3 GB), or more pixels than the limit, is refused before anything is made
// for it; one whose codes do reach every row is read. Built by hand: "BM", the 40-byte header,
// one palette colour, then the codes.
std::vector<uint8_t> Rle8(int width, int height, const std::vector<uint8_t>& codes) {
    std::vector<uint8_t> f(14 + 40 + 4, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) f[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    f[0] = 'B';
    f[1] = 'M';
    put32(10, 14 + 40 + 4);
    put32(14, 40);
    put32(18, uint32_t(width));
    put32(22, uint32_t(height));
    f[26] = 1;
    f[28] = 8;
    put32(30, 1);  // 8-bit run-length
    put32(46, 1);  // one colour
    put32(54, 0x00123456u);
    f.insert(f.end(), codes.begin(), codes.end());
    return f;
}

TEST(DibFileSize, AStatedSizeTheDataCannotFillIsRefused) {
    std::vector<uint8_t> everyRow;
    for (int y = 0; y < 600; ++y) everyRow.insert(everyRow.end(), {3, 0, 0, 0});  // 3 pixels, end of line
    everyRow.insert(everyRow.end(), {0, 1});
    const struct {
        int width, height;
        std::vector<uint8_t> codes;
        bool read;
    } cases[] = {
        {16384, 16384, {}, false},         // no codes at all
        {15420, 14848, {0, 1}, false},      // the fuzzer's picture
        {3, 600, everyRow, true},           // every row coded
        {3, 600, {0, 2, 0, 255, 0, 2, 0, 255, 0, 2, 0, 89, 3, 0, 0, 1}, true},  // moved up to the last row
        {16384, 4096, {0, 2, 0, 255, 0, 1}, false},  // more rows than one move reaches
        {8192, 8192, everyRow, false},      // past the pixel limit
        {3, 1, {3, 1, 0, 1}, false},        // an index past the one colour
        {3, 1, {3, 0, 2, 1, 0, 1}, true},   // ... put only past the row's end, where nothing is kept
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const std::vector<uint8_t> file = Rle8(c.width, c.height, c.codes);
        DibImage image;
        EXPECT_EQ(ParseDibFile(file.data(), file.size(), &image), c.read);
        if (c.read) {
            ASSERT_EQ(image.pixels.size(), size_t(c.width) * size_t(c.height));
            EXPECT_EQ(image.pixels.front(), 0x00123456u);
        }
    }
}

// The fuzzer's inputs, kept as the target's seeds, are refused at once.
TEST(DibFileSize, TheFuzzersPicturesAreRefused) {
    for (const char* name : {"rle4-stated-far-past-its-codes.bin", "rle8-largest-side-no-codes.bin"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> bytes = Read(std::string(TALVO_TEST_DATA "/../../fuzz/seeds/splash_dib/") + name);
        ASSERT_EQ(bytes.size(), 58u);
        DibImage image;
        EXPECT_FALSE(ParseDibFile(bytes.data(), bytes.size(), &image));
        EXPECT_TRUE(image.pixels.empty());
    }
}

}  // namespace
