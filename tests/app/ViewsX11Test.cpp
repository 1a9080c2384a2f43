// Test views in an MDI child frame and in a floating frame of the program on a real X server
// (scripts/xvfb-test): a screenshot of the screen is kept in the build folder, and the colours
// the views paint are found at the points their windows' rectangles give. Skips without a server.
#include <gtest/gtest.h>

#include <string>

#include "tests/app/ViewFramesFixture.h"
#include "tests/support/PngPixels.h"
#include "tests/support/X11Probe.h"
#include "ui/framework/views/LayoutFormat.h"
#include "ui/framework/views/ViewHosting.h"

namespace {

using namespace viewframes;

class ViewsX11 : public ViewFrames {
protected:
    void SetUp() override {
        std::string skip;
        if (!talvotest::StartX11(&probe, &skip)) GTEST_SKIP() << skip;
        ViewFrames::SetUp();
    }
    void TearDown() override {
        if (!probe) return;
        ViewFrames::TearDown();
        talvotest::StopX11(probe);
    }
    XDisplay* probe = nullptr;
};

// The centre of a window's client area in screen coordinates.
POINT ViewsX11Centre(HWND w) {
    RECT r;
    GetClientRect(w, &r);
    POINT p{r.right / 2, r.bottom / 2};
    ClientToScreen(w, &p);
    return p;
}

TEST_F(ViewsX11, TestViewsInAnMdiAndAFloatingFrameShowTheirColoursOnTheServer) {
    ViewFramesDoc* doc = NewDoc();
    ASSERT_NE(doc, nullptr);
    ViewFramesView* docked = ViewsOf(doc).at(0);
    docked->value = 10;
    CMDIChildWnd* child = GetViewChildFrame(docked);
    ASSERT_NE(child, nullptr);
    child->SetWindowPos(nullptr, 10, 10, 300, 200, SWP_NOZORDER);
    ViewFramesView* floating = MakeView(doc, &layout::kFloatingHost);
    ASSERT_NE(floating, nullptr);
    floating->value = 60;
    CWnd* floatFrame = AppViewWnd(floating)->GetParentFrame();
    ShowAppView(floating, 1);
    floatFrame->SetWindowPos(nullptr, 420, 330, 300, 200, SWP_NOZORDER);
    main->UpdateWindow();
    floatFrame->UpdateWindow();

    const unsigned long mainX = DisplayX11Window(main->m_hWnd), floatX = DisplayX11Window(floatFrame->m_hWnd);
    ASSERT_NE(mainX, 0u);
    ASSERT_NE(floatX, 0u);
    ASSERT_TRUE(talvotest::PumpUntilX(probe, [&] {
        return talvotest::XIsViewable(probe, mainX) && talvotest::XIsViewable(probe, floatX) &&
               talvotest::XScreenPixel(probe, floating->m_hWnd, 5, 5) == ViewFramesView::ColourOf(60) &&
               talvotest::XScreenPixel(probe, docked->m_hWnd, 5, 5) == ViewFramesView::ColourOf(10);
    })) << "the server never showed both views: floating view " << std::hex
            << talvotest::XScreenPixel(probe, floating->m_hWnd, 5, 5) << " (its surface "
            << DisplayGetPixel(floating->m_hWnd, 5, 5) << "), MDI view "
            << talvotest::XScreenPixel(probe, docked->m_hWnd, 5, 5) << " (its surface "
            << DisplayGetPixel(docked->m_hWnd, 5, 5) << ")";

    const std::string shot = std::string(TALVO_BUILD_DIR) + "/views-screenshot.png";
    ASSERT_TRUE(talvotest::XWindowToPng(probe, DefaultRootWindow(probe), shot));
    const talvotest::PngPixels png = talvotest::ReadPng(shot);
    ASSERT_TRUE(png.ok());
    struct Probe {
        const char* what;
        POINT at;
        COLORREF want;
    } probes[] = {
        {"MDI view", ViewsX11Centre(docked->m_hWnd), ViewFramesView::ColourOf(10)},
        {"floating view", ViewsX11Centre(floating->m_hWnd), ViewFramesView::ColourOf(60)},
    };
    for (const Probe& p : probes) {
        ASSERT_TRUE(p.at.x >= 0 && p.at.y >= 0 && p.at.x < png.width && p.at.y < png.height) << p.what;
        EXPECT_EQ(png.colorref(p.at.x, p.at.y), p.want) << p.what;
    }
    // The floating frame lies over the main window: where it covers the MDI client the screen
    // shows the view, and just left of it the MDI client's own background.
    RECT fr;
    floatFrame->GetWindowRect(&fr);
    RECT client;
    ::GetWindowRect(MdiClient(), &client);
    ASSERT_LT(fr.left, client.right);
    EXPECT_EQ(png.colorref(fr.left - 5, fr.top + 40), GetSysColor(COLOR_APPWORKSPACE));
}

}  // namespace
