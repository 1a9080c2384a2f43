// The drawing and window layers see one screen: whatever size the display gives, the system
// metrics, the display DC and its surface, the monitor and the work area agree, at 96 DPI.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/Surface.h"
#include "platform/user/X11Monitors.h"
#include "platform/user/Display.h"
#include "platform/user/Window.h"
#include "platform/win/Errors.h"
#include "tests/support/TestDisplay.h"

namespace {

// A display of a given size that shows nothing.
class SizedDisplay : public DisplayBackend {
public:
    // The size is fixed at construction, so a different screen needs a new backend object.
    explicit SizedDisplay(SIZE s) : m_size(s) {}
    const char* Name() const override { return "sized"; }
    SIZE ScreenSize() const override { return m_size; }
    void WindowChanged(HWND) override {}
    void WindowDestroyed(HWND) override {}
    void SurfaceDrawn(HWND, const RECT&) override {}
    void Flash(HWND, DWORD, UINT, DWORD) override {}
    void Beep(UINT) override {}
    // Nobody answers on this display: a box fails and a menu is dismissed.
    int AskMessageBox(HWND, LPCWSTR, LPCWSTR, UINT) override { return 0; }
    UINT RunMenu(const talvo::user::MenuRequest&) override { return 0; }

private:
    SIZE m_size;
};

// One reading of the screen through each public route. The height of the work area is not among
// them, so nothing here checks it.
struct Seen {
    int metricsX, metricsY, virtualX, virtualY, capsX, capsY, desktopX, desktopY, surfaceX, surfaceY, monitorX,
        monitorY, workX, windowX, windowY, dpiX, dpiY;
};

// Asks every source anew on each call and keeps no handles, so it can be called again after the
// display has been swapped.
Seen look() {
    Seen s{};
    s.metricsX = GetSystemMetrics(SM_CXSCREEN);
    s.metricsY = GetSystemMetrics(SM_CYSCREEN);
    // Origin plus extent is the right edge of the virtual screen. With a single monitor at 0 that
    // equals the screen's width, such as 0 + 1920.
    s.virtualX = GetSystemMetrics(SM_CXVIRTUALSCREEN) + GetSystemMetrics(SM_XVIRTUALSCREEN);
    s.virtualY = GetSystemMetrics(SM_CYVIRTUALSCREEN) + GetSystemMetrics(SM_YVIRTUALSCREEN);
    HDC dc = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
    s.capsX = GetDeviceCaps(dc, HORZRES);
    s.capsY = GetDeviceCaps(dc, VERTRES);
    s.desktopX = GetDeviceCaps(dc, DESKTOPHORZRES);
    s.desktopY = GetDeviceCaps(dc, DESKTOPVERTRES);
    s.dpiX = GetDeviceCaps(dc, LOGPIXELSX);
    s.dpiY = GetDeviceCaps(dc, LOGPIXELSY);
    BITMAP bm{};
    // The bitmap selected into the display DC is its drawing surface. The sizes are copied out
    // here because the DC is deleted just below.
    GetObjectW(GetCurrentObject(dc, OBJ_BITMAP), sizeof bm, &bm);
    s.surfaceX = bm.bmWidth;
    s.surfaceY = bm.bmHeight;
    DeleteDC(dc);
    POINT origin{0, 0};
    MONITORINFO mi{};
    // GetMonitorInfoW uses this field to tell which version of the structure it was given, so it
    // must be set before the call.
    mi.cbSize = sizeof mi;
    GetMonitorInfoW(MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY), &mi);
    s.monitorX = mi.rcMonitor.right - mi.rcMonitor.left;
    s.monitorY = mi.rcMonitor.bottom - mi.rcMonitor.top;
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    s.workX = work.right - work.left;
    RECT desktop{};
    GetWindowRect(GetDesktopWindow(), &desktop);
    s.windowX = desktop.right - desktop.left;
    s.windowY = desktop.bottom - desktop.top;
    return s;
}

// Each list holds every reading that must equal one dimension. A failure does not name the source,
// so callers set a trace naming the display they are checking.
void expectScreen(const Seen& s, int w, int h) {
    for (int x : {s.metricsX, s.virtualX, s.capsX, s.desktopX, s.surfaceX, s.monitorX, s.workX, s.windowX})
        EXPECT_EQ(x, w);
    for (int y : {s.metricsY, s.virtualY, s.capsY, s.desktopY, s.surfaceY, s.monitorY, s.windowY}) EXPECT_EQ(y, h);
    EXPECT_EQ(s.dpiX, 96);
    EXPECT_EQ(s.dpiY, 96);
}

TEST(Screen, DrawingAndWindowLayersSeeTheDisplaysSize) {
    {
        SCOPED_TRACE("headless");
        expectScreen(look(), 1920, 1080);
    }
    // Created on purpose while the screen is still 1920 by 1080, to be used after the display has
    // shrunk.
    HDC before = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
    DisplaySetBackend(std::make_unique<SizedDisplay>(SIZE{1280, 800}));
    {
        SCOPED_TRACE("1280x800");
        expectScreen(look(), 1280, 800);
        SIZE s = DisplayScreenSize();
        EXPECT_EQ(s.cx, 1280);
        EXPECT_EQ(s.cy, 800);
    }
    // A display DC made before keeps drawing into the surface it had.
    EXPECT_NE(SetPixel(before, 1900, 1000, RGB(1, 2, 3)), CLR_INVALID);
    // The pixel (1900, 1000) lies within 1920 by 1080 but outside 1280 by 800. Reading the colour
    // back shows that the old surface was neither replaced nor cut.
    EXPECT_EQ(GetPixel(before, 1900, 1000), RGB(1, 2, 3));
    DeleteDC(before);
    // The display is shared by the whole process, so the sized one is removed and the test display
    // put back for the tests that follow.
    DisplaySetBackend(nullptr);
    talvotest::UseTestDisplay();
    {
        SCOPED_TRACE("headless again");
        expectScreen(look(), 1920, 1080);
    }
}

TEST(Screen, ImpossibleSizesAreRefused) {
    // Zero is tried in each dimension separately, then negative values, then a width that is too
    // large beside an ordinary height.
    for (SIZE bad : {SIZE{0, 600}, SIZE{800, 0}, SIZE{-1, -1}, SIZE{16385, 600}}) {
        // Cleared for each row so that the error read below cannot be left over from the row
        // before.
        SetLastError(0);
        EXPECT_FALSE(GdiSetScreenSize(bad));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    // A refused size must leave the current screen untouched.
    EXPECT_EQ(GdiScreenSize().cx, 1920);
}

}  // namespace

namespace {

TEST(Screen, MonitorsBesideThePrimaryWidenTheVirtualScreenAndAnswerTheMonitorCalls) {
    const SIZE s = DisplayScreenSize();
    // Each entry gives a monitor's rectangle and then its work area. The first lies left of the
    // primary, 1280 by 1024 with 30 rows reserved at the bottom; the second lies above it, 1600 by
    // 900.
    DisplaySetOtherMonitors({{{-1280, 0, 0, 1024}, {-1280, 0, 0, 994}}, {{0, -900, 1600, 0}, {0, -900, 1600, -30}}});
    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 3);
    EXPECT_EQ(GetSystemMetrics(SM_XVIRTUALSCREEN), -1280);
    EXPECT_EQ(GetSystemMetrics(SM_YVIRTUALSCREEN), -900);
    // The virtual screen runs from the leftmost edge to the rightmost. On a 1920 by 1080 primary
    // this is 1920 + 1280 = 3200 wide, and the height below is 1080 + 900 = 1980.
    EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), std::max<int>(s.cx, 1600) + 1280);
    EXPECT_EQ(GetSystemMetrics(SM_CYVIRTUALSCREEN), std::max<int>(s.cy, 1024) + 900);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), s.cx) << "the primary screen keeps its size";
    struct Case {
        POINT pt;
        DWORD flags;
        LONG monitorLeft;  // of the monitor found; 1 for none
        // Needed because the primary and the monitor above it both have a left edge of 0, so the
        // edge alone cannot tell them apart.
        bool primary;
    } cases[] = {
        {{-10, 10}, MONITOR_DEFAULTTONULL, -1280, false},
        {{10, -10}, MONITOR_DEFAULTTONULL, 0, false},
        {{10, 10}, MONITOR_DEFAULTTONULL, 0, true},
        {{-2000, 500}, MONITOR_DEFAULTTONULL, 1, false},
        {{-2000, 500}, MONITOR_DEFAULTTONEAREST, -1280, false},
        {{-2000, 500}, MONITOR_DEFAULTTOPRIMARY, 0, true},
        {{100, -2000}, MONITOR_DEFAULTTONEAREST, 0, false},
    };
    // The point (-2000, 500) is on no monitor, 720 to the left of the nearest, and is asked with
    // all three flags: the answers are none, the left monitor and the primary.
    for (const Case& c : cases) {
        HMONITOR m = MonitorFromPoint(c.pt, c.flags);
        // No monitor here starts at 1, so that value can mark the rows where nothing should be
        // found.
        if (c.monitorLeft == 1) {
            EXPECT_EQ(m, nullptr) << c.pt.x << "," << c.pt.y;
            continue;
        }
        MONITORINFO info = {};
        info.cbSize = sizeof info;
        ASSERT_TRUE(GetMonitorInfoW(m, &info)) << c.pt.x << "," << c.pt.y;
        EXPECT_EQ(info.rcMonitor.left, c.monitorLeft) << c.pt.x << "," << c.pt.y;
        EXPECT_EQ((info.dwFlags & MONITORINFOF_PRIMARY) != 0, c.primary) << c.pt.x << "," << c.pt.y;
    }
    // A window lying mostly on the left monitor belongs to it.
    RECT straddling = {-300, 100, 100, 200};
    MONITORINFO info = {};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromRect(&straddling, MONITOR_DEFAULTTONULL), &info));
    // The rectangle has 300 of its 400 columns on the left monitor. A work area ending at 994
    // belongs to that monitor alone, so it identifies the one chosen.
    EXPECT_EQ(info.rcWork.bottom, 994);
    // The monitor list is shared state, so it is emptied for later tests. The point (-10, 10),
    // which found the left monitor above, must now find none.
    DisplaySetOtherMonitors({});
    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 1);
    EXPECT_EQ(GetSystemMetrics(SM_XVIRTUALSCREEN), 0);
    EXPECT_EQ(MonitorFromPoint(POINT{-10, 10}, MONITOR_DEFAULTTONULL), nullptr);
}

}  // namespace

namespace {

// The X server's monitors: the primary at the root's corner becomes the screen, the others lie
// beside it with their own rectangles as work areas; anything else keeps the root as one screen.
TEST(Screen, TheXServersMonitorsBecomeThePrimaryScreenAndTheOthers) {
    const SIZE root = {3200, 1080};
    struct Case {
        const char* what;
        std::vector<RECT> monitors;
        // An index into the monitors of the same row. The last row passes 9 with two monitors, and
        // the one at the corner, first in the list, is expected to be used.
        size_t primary;
        SIZE screen;
        std::vector<RECT> others;
    } cases[] = {
        {"no monitors", {}, 0, root, {}},
        {"one", {{0, 0, 3200, 1080}}, 0, root, {}},
        {"two side by side", {{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}}, 0, {1920, 1080}, {{1920, 0, 3200, 1024}}},
        {"primary second", {{1920, 0, 3200, 1024}, {0, 0, 1920, 1080}}, 1, {1920, 1080}, {{1920, 0, 3200, 1024}}},
        {"primary not at the corner", {{0, 0, 1280, 1024}, {1280, 0, 3200, 1080}}, 1, root, {}},
        {"a mirror of the primary", {{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, {1920, 0, 3200, 1024}}, 0,
         {1920, 1080}, {{1920, 0, 3200, 1024}}},
        {"an empty one", {{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}}, 0, {1920, 1080}, {}},
        {"primary out of range", {{0, 0, 1920, 1080}, {0, 1080, 1920, 2160}}, 9, {1920, 1080}, {{0, 1080, 1920, 2160}}},
    };
    // A primary at (1280, 0) is not at the corner, so the whole 3200 by 1080 root is kept and no
    // others are listed. A monitor with the primary's own rectangle is dropped as a mirror, and
    // one whose left and right edges are both 1920 is dropped as empty.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const talvo::user::X11MonitorLayout layout = talvo::user::LayOutX11Monitors(c.monitors, c.primary, root);
        EXPECT_EQ(layout.screen.cx, c.screen.cx);
        EXPECT_EQ(layout.screen.cy, c.screen.cy);
        // This must stop the test on a mismatch, because the loop below indexes the result by the
        // expected count.
        ASSERT_EQ(layout.others.size(), c.others.size());
        for (size_t i = 0; i < c.others.size(); ++i) {
            EXPECT_TRUE(EqualRect(&layout.others[i].monitor, &c.others[i]));
            EXPECT_TRUE(EqualRect(&layout.others[i].work, &c.others[i]));
        }
    }
}

}  // namespace
