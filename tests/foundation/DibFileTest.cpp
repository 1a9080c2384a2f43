// The bitmap file reader against files ImageMagick writes from a picture this test makes: true
// colour and palette files, bottom-up, give back the picture's pixels; damaged files are refused.
#include "foundation/DibFile.h"

#include <gtest/gtest.h>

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
    std::vector<uint8_t> Convert(const std::string& options, const std::string& name) {
        const std::string bmp = dir.file(name);
        EXPECT_TRUE(talvotest::RunTool("convert " + ppm + " " + options + " BMP3:" + bmp).Ok());
        return Read(bmp);
    }
    talvotest::TempDir dir;
    std::string ppm;
};

TEST_F(DibFile, TrueColourAndPaletteFilesGiveThePicture) {
    const struct {
        const char* options;
        int bits;
    } cases[] = {{"-type TrueColor", 24}, {"-type Palette -colors 4", 8}, {"-type Palette -colors 4 -depth 4", 4}};
    for (const auto& c : cases) {
        const std::vector<uint8_t> file = Convert(c.options, "out" + std::to_string(c.bits) + ".bmp");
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
    EXPECT_TRUE(refused(patched(28, 16)));      // 16 bits per pixel
    EXPECT_TRUE(refused(patched(30, 1)));       // run-length compressed
    EXPECT_TRUE(refused(patched(13, 0x7F)));    // pixels far past the end
    EXPECT_TRUE(refused(patched(21, 0x7F)));    // a huge width
    EXPECT_TRUE(refused(patched(25, 0x7F)));    // a huge height
    EXPECT_TRUE(refused({}));
}

}  // namespace
