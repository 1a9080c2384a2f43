// The splash window shows "Splash.dib" from the folder it is given at the size of the picture,
// centred in the work area, with the picture's pixels; a damaged or missing file shows none.
#include "app/SplashWnd.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/user/Display.h"
#include "platform/user/Window.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace {

class SplashWndTest : public talvotest::FrameworkTest {
protected:
    void TearDown() override {
        HideSplash(TRUE);
        FrameworkTest::TearDown();
    }
    talvotest::TempDir dir;
};

TEST_F(SplashWndTest, ThePictureShowsCentredInTheWorkArea) {
    TALVO_REQUIRE_TOOL(talvotest::HaveCommand("convert"), "ImageMagick's convert is not installed");
    // Left half red, right half blue, 40 x 30.
    ASSERT_TRUE(talvotest::RunTool("convert -size 20x30 xc:'#ff0000' -size 20x30 xc:'#0000ff' +append -type TrueColor BMP3:" +
                                   dir.file("Splash.dib"))
                    .Ok());
    ASSERT_TRUE(ShowSplash(0, dir.path()));
    CSplashWnd* splash = GetSplash();
    ASSERT_NE(splash, nullptr);
    RECT r, work;
    ::GetWindowRect(splash->m_hWnd, &r);
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ(40, r.right - r.left);
    EXPECT_EQ(30, r.bottom - r.top);
    EXPECT_EQ(work.left + (work.right - work.left - 40) / 2, r.left);
    EXPECT_EQ(work.top + (work.bottom - work.top - 30) / 2, r.top);
    splash->UpdateWindow();
    EXPECT_EQ(RGB(255, 0, 0), DisplayGetPixel(splash->m_hWnd, 5, 15));
    EXPECT_EQ(RGB(0, 0, 255), DisplayGetPixel(splash->m_hWnd, 35, 15));
    HideSplash(TRUE);
    EXPECT_EQ(nullptr, GetSplash());
}

TEST_F(SplashWndTest, ADamagedOrMissingFileShowsNone) {
    EXPECT_FALSE(ShowSplash(0, dir.path()));
    std::ofstream(dir.file("Splash.dib"), std::ios::binary) << "BM not really a bitmap file at all, only text";
    EXPECT_FALSE(ShowSplash(0, dir.path()));
    EXPECT_EQ(nullptr, GetSplash());
}

}  // namespace
