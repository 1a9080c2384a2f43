// The splash window shows "Splash.dib" from the folder it is given at the size of the picture,
// centred in the work area, with the picture's pixels; a damaged or missing file shows none.
#include "app/SplashWnd.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/FenwirthApp.h"
#include "platform/user/Display.h"
#include "platform/user/Window.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "tests/support/MessageBoxScript.h"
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

// The application's warning is not hidden under the splash: the splash leaves the top-most band
// while the box shows and goes back after it.
TEST_F(SplashWndTest, AWarningBoxShowsAboveTheSplash) {
    TALVO_REQUIRE_TOOL(talvotest::HaveCommand("convert"), "ImageMagick's convert is not installed");
    ASSERT_TRUE(talvotest::RunTool("convert -size 8x8 xc:'#00ff00' -type TrueColor BMP3:" + dir.file("Splash.dib")).Ok());
    ASSERT_TRUE(ShowSplash(0, dir.path()));
    HWND splash = GetSplash()->m_hWnd;
    const auto topMost = [splash] { return (::GetWindowLongW(splash, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; };
    ASSERT_TRUE(topMost());
    CStartupTrace trace;
    CFenwirthApp app(nullptr, &trace);
    int shown = 0;
    bool topMostWhileShown = true;
    MessageBoxScriptWhileShown([&] {
        ++shown;
        topMostWhileShown = topMost();
    });
    app.WarningBox(u"The audio engine could not start.", 0);
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(topMostWhileShown);
    EXPECT_TRUE(topMost());
    MessageBoxClearScript();
}

TEST_F(SplashWndTest, ADamagedOrMissingFileShowsNone) {
    EXPECT_FALSE(ShowSplash(0, dir.path()));
    std::ofstream(dir.file("Splash.dib"), std::ios::binary) << "BM not really a bitmap file at all, only text";
    EXPECT_FALSE(ShowSplash(0, dir.path()));
    EXPECT_EQ(nullptr, GetSplash());
}

}  // namespace
