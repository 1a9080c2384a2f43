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

// The pixel the server shows at a screen point, as a COLORREF.
COLORREF ViewsX11RootPixel(XDisplay* x, POINT at) {
    const int screen = DefaultScreen(x);
    if (at.x < 0 || at.y < 0 || at.x >= DisplayWidth(x, screen) || at.y >= DisplayHeight(x, screen)) return CLR_INVALID;
    XImage* image = XGetImage(x, DefaultRootWindow(x), at.x, at.y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return CLR_INVALID;
    const unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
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

    // The floating frame lies over the main window: where it covers the MDI client the screen
    // shows the view, and just left of it the MDI client's own background.
    RECT fr;
    floatFrame->GetWindowRect(&fr);
    RECT client;
    ::GetWindowRect(MdiClient(), &client);
    ASSERT_LT(fr.left, client.right);
    struct Probe {
        const char* what;
        POINT at;
        COLORREF want;
    } probes[] = {
        {"MDI view", ViewsX11Centre(docked->m_hWnd), ViewFramesView::ColourOf(10)},
        {"floating view", ViewsX11Centre(floating->m_hWnd), ViewFramesView::ColourOf(60)},
        {"MDI client beside the floating frame", POINT{fr.left - 5, fr.top + 40}, GetSysColor(COLOR_APPWORKSPACE)},
    };

    // A window keeps whatever the server last drew where it lies until its own paint arrives (it
    // has no background of its own), and the main window repaints what the floating frame left
    // only once it has handled the server's expose. So the wait is on the very screenshot the
    // checks read: one point right on the server says nothing of the others.
    const std::string shot = std::string(TALVO_BUILD_DIR) + "/views-screenshot.png";
    talvotest::PngPixels png;
    const bool shown = talvotest::PumpUntilX(probe, [&] {
        if (!talvotest::XIsViewable(probe, mainX) || !talvotest::XIsViewable(probe, floatX)) return false;
        // Point by point first, which is cheap; then the whole screen once they all show.
        for (const Probe& p : probes)
            if (ViewsX11RootPixel(probe, p.at) != p.want) return false;
        if (!talvotest::XWindowToPng(probe, DefaultRootWindow(probe), shot)) return false;
        png = talvotest::ReadPng(shot);
        if (!png.ok()) return false;
        for (const Probe& p : probes)
            if (p.at.x < 0 || p.at.y < 0 || p.at.x >= png.width || p.at.y >= png.height ||
                png.colorref(p.at.x, p.at.y) != p.want)
                return false;
        return true;
    });
    ASSERT_TRUE(png.ok()) << "no screenshot of the server";
    EXPECT_TRUE(shown) << "the server never showed both views (their surfaces: floating view " << std::hex
                       << DisplayGetPixel(floating->m_hWnd, 5, 5) << ", MDI view "
                       << DisplayGetPixel(docked->m_hWnd, 5, 5) << ")";
    for (const Probe& p : probes) {
        ASSERT_TRUE(p.at.x >= 0 && p.at.y >= 0 && p.at.x < png.width && p.at.y < png.height) << p.what;
        EXPECT_EQ(png.colorref(p.at.x, p.at.y), p.want) << p.what;
    }
}

}  // namespace
