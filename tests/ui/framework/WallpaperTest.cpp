// The wallpaper: the default tile repeated from the top left, a bitmap file, a damaged file, and
// "none", which loads nothing even when a file named like the old marker lies in the current
// folder.
#include "ui/framework/skins/Wallpaper.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/win/NativePath.h"
#include "tests/ui/framework/UiTestSupport.h"

namespace {

// A 24-bit bottom-up BMP of w x h whose pixel (x, y) is colour(x, y).
std::string WallpaperBmp(int w, int h, COLORREF (*colour)(int, int)) {
    // Each BMP row is padded up to a multiple of four bytes: w = 3 gives 9 pixel bytes and a row
    // of 12, w = 2 gives 6 and a row of 8.
    const int row = (w * 3 + 3) & ~3;
    const uint32_t dataSize = uint32_t(row * h), fileSize = 54 + dataSize;
    std::string b;
    auto u16 = [&](uint32_t v) { b += char(v & 0xFF); b += char((v >> 8) & 0xFF); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
    b += "BM"; u32(fileSize); u32(0); u32(54);
    u32(40); u32(uint32_t(w)); u32(uint32_t(h)); u16(1); u16(24); u32(0); u32(dataSize); u32(2835); u32(2835); u32(0); u32(0);
    // The height in the header is positive, which means the bottom row is stored first, so y runs
    // downwards here.
    for (int y = h - 1; y >= 0; --y) {
        std::string line;
        for (int x = 0; x < w; ++x) {
            COLORREF c = colour(x, y);
            line += char(GetBValue(c)); line += char(GetGValue(c)); line += char(GetRValue(c));
        }
        line.resize(size_t(row), '\0');
        b += line;
    }
    return b;
}

COLORREF WallpaperCheck(int x, int y) { return ((x + y) & 1) ? RGB(255, 0, 0) : RGB(0, 0, 255); }

struct WallTarget {
    CDC dc;
    CBitmap bmp;
    CBitmap* old = nullptr;
    WallTarget(int w, int h) {
        dc.CreateCompatibleDC(nullptr);
        bmp.CreateBitmap(w, h, 1, 32, nullptr);
        old = dc.SelectObject(&bmp);
        // A fill that matches neither checker colour, so a pixel that Tile leaves out shows up in
        // a comparison.
        dc.FillSolidRect(0, 0, w, h, RGB(1, 2, 3));
    }
    // Members are destroyed in reverse order, bmp before dc, so the bitmap has to be deselected
    // here or it would be deleted while the DC still holds it.
    ~WallTarget() { dc.SelectObject(old); }
};

std::string WallpaperFolder() {
    const char* home = std::getenv("TALVO_HOME");
    std::string dir = std::string(home ? home : "/tmp") + "/wall-XXXXXX";
    // mkdtemp replaces the XXXXXX in place and needs a writable, zero-terminated buffer, hence the
    // copy.
    std::vector<char> buf(dir.begin(), dir.end());
    buf.push_back(0);
    EXPECT_NE(mkdtemp(buf.data()), nullptr);
    return buf.data();
}

TEST(Wallpaper, DefaultTileRepeatsFromTheTopLeft) {
    uitest::ResourceLibrary resources;
    CWallpaper w;
    w.Select(CWallpaper::kDefault, CString());
    ASSERT_EQ(w.GetKind(), CWallpaper::kDefault);
    ASSERT_NE(w.Bitmap(), nullptr);
    EXPECT_EQ(w.Width(), 32);
    EXPECT_EQ(w.Height(), 32);
    WallTarget t(100, 70);
    w.Tile(&t.dc, 100, 70);
    CBitmap tile;
    // The handle is only borrowed to read its pixels. Detach has to follow, or the destructor of
    // tile would delete the bitmap that w still uses.
    tile.Attach(reinterpret_cast<HGDIOBJ>(w.Bitmap()));
    // The points cover both edges of the first tile and the partial tiles at the right and bottom:
    // (99, 69) must equal tile pixel (3, 5), and (65, 33) pixel (1, 1).
    for (auto [x, y] : {std::pair{0, 0}, {31, 31}, {32, 0}, {99, 69}, {40, 5}, {65, 33}})
        EXPECT_EQ(t.dc.GetPixel(x, y), uitest::PixelOf(tile, x % 32, y % 32)) << x << "," << y;
    tile.Detach();
    // The gradient's first and last rows differ, so the repeat is visible at y 31 / 32.
    EXPECT_NE(t.dc.GetPixel(0, 31), t.dc.GetPixel(0, 32));
}

TEST(Wallpaper, FilesLoadAndDamagedOnesLeaveTheWorkspaceColour) {
    const std::string dir = WallpaperFolder();
    const std::string good = dir + "/check.bmp", bad = dir + "/bad.bmp";
    std::ofstream(good, std::ios::binary) << WallpaperBmp(3, 2, WallpaperCheck);
    std::string cut = WallpaperBmp(3, 2, WallpaperCheck);
    // 40 bytes end inside the 54 bytes of headers, so the file has the BM mark but no pixel data.
    std::ofstream(bad, std::ios::binary) << cut.substr(0, 40);
    CWallpaper w;
    w.Select(CWallpaper::kFile, CString(TalvoWidePath(good).c_str()));
    ASSERT_EQ(w.GetKind(), CWallpaper::kFile);
    EXPECT_EQ(w.Width(), 3);
    EXPECT_EQ(w.Height(), 2);
    // 7 x 5 is no multiple of the 3 x 2 tile: one column and one row are left over, so clipped
    // tiles are compared too.
    WallTarget t(7, 5);
    w.Tile(&t.dc, 7, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) EXPECT_EQ(t.dc.GetPixel(x, y), WallpaperCheck(x % 3, y % 2)) << x << "," << y;
    // On the first pass w still holds the good bitmap, so this also shows that a failed load drops
    // the previous one.
    for (const std::string& path : {bad, dir + "/missing.bmp", std::string()}) {
        w.Select(CWallpaper::kFile, CString(TalvoWidePath(path).c_str()));
        EXPECT_EQ(w.GetKind(), CWallpaper::kNone) << path;
        EXPECT_EQ(w.Bitmap(), nullptr) << path;
    }
    WallTarget u(4, 4);
    w.Tile(&u.dc, 4, 4);
    EXPECT_EQ(u.dc.GetPixel(3, 3), COLORREF(::GetSysColor(COLOR_APPWORKSPACE)));
    w.Tile(&u.dc, 0, 4);  // an empty area: nothing happens
}

TEST(Wallpaper, NoneTouchesNoFile) {
    const std::string dir = WallpaperFolder();
    std::ofstream(dir + "/-none-", std::ios::binary) << WallpaperBmp(2, 2, WallpaperCheck);
    char previous[4096] = {};
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    // The marker file holds a valid bitmap and now lies in the current folder, so opening "-none-"
    // as a relative name would succeed and be noticed below.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    uitest::ResourceLibrary resources;
    CWallpaper w;
    // A loaded tile comes first, so that kNone has a bitmap to drop.
    w.Select(CWallpaper::kDefault, CString());
    ASSERT_NE(w.Bitmap(), nullptr);
    w.Select(CWallpaper::kNone, CString(u"-none-"));
    EXPECT_EQ(w.GetKind(), CWallpaper::kNone);
    EXPECT_EQ(w.Bitmap(), nullptr);
    w.Select(7, CString());  // unknown kinds change nothing
    EXPECT_EQ(w.GetKind(), CWallpaper::kNone);
    // The current folder belongs to the whole process, so it is put back for the tests that run
    // later.
    ASSERT_EQ(chdir(previous), 0);
}

}  // namespace
