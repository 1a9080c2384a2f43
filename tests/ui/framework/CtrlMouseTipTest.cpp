/*
 * Checks a small tip window against the headless display: its styles, its size and place, its
 * colours, and that showing it leaves the focus alone. The expected size is worked out from the
 * status-bar font without asking the tip, and a shared helper moves one tip through a table of
 * positions and compares window rectangles. The monitor tests feed that helper the primary work
 * area and then two simulated monitors at negative coordinates. A last test covers the
 * registration of window classes by name.
 */
#include "ui/framework/CtrlMouseTip.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/mfc/Controls.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/GdiObject.h"
#include "platform/user/Display.h"
#include "platform/user/Input.h"
#include "platform/user/NonClientMetrics.h"
#include "platform/user/Window.h"
#include "platform/win/Module.h"
#include "ui/framework/WindowClass.h"

namespace {

// The text's extent in the status-bar font, measured without the tip.
CSize StatusFontExtent(const CString& text) {
    NONCLIENTMETRICSW m = {};
    m.cbSize = 500;
    EXPECT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, m.cbSize, &m, 0));
    CFont font;
    font.CreateFontIndirect(&m.lfStatusFont);
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    CFont* old = dc.SelectObject(&font);
    CSize s = dc.GetTextExtent(text);
    // The DC's own font goes back in before font and dc are destroyed at the end of the function.
    dc.SelectObject(old);
    return s;
}

TEST(CtrlMouseTipTest, IsADisabledTopmostToolPopup) {
    CCtrlMouseTip tip;
    ASSERT_NE(tip.GetSafeHwnd(), nullptr);
    // WS_VISIBLE is in the mask but not in the expected value, so a new tip must also be hidden.
    EXPECT_EQ(tip.GetStyle() & (WS_POPUP | WS_DISABLED | WS_VISIBLE), static_cast<DWORD>(WS_POPUP | WS_DISABLED));
    EXPECT_EQ(tip.GetExStyle() & (WS_EX_TOPMOST | WS_EX_TOOLWINDOW),
              static_cast<DWORD>(WS_EX_TOPMOST | WS_EX_TOOLWINDOW));
    // A second tip reuses the class.
    CCtrlMouseTip other;
    EXPECT_NE(other.GetSafeHwnd(), nullptr);
}

// x and y are the place asked for, and want is the whole window in screen coordinates, with right
// and bottom just past its last pixel.
struct TipCase {
    int x, y;
    RECT want;
};

// One tip runs through all cases, so each move starts from wherever the last one left it. The text
// is the same throughout and is read back once at the end.
void ExpectTips(const CString& text, const std::vector<TipCase>& cases) {
    CCtrlMouseTip tip;
    for (const TipCase& c : cases) {
        tip.MoveTip(c.x, c.y, text);
        CRect rc;
        tip.GetWindowRect(&rc);
        EXPECT_TRUE(EqualRect(&rc, &c.want)) << c.x << "," << c.y << ": " << rc.left << "," << rc.top << ","
                                             << rc.right << "," << rc.bottom;
    }
    CString shown;
    tip.GetWindowText(shown);
    EXPECT_EQ(shown, text);
}

TEST(CtrlMouseTipTest, StaysInTheWorkArea) {
    RECT work = {};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    const int sx = work.left, sy = work.top, sr = work.right, sb = work.bottom;
    const CString text(u"Volume -6.0 dB");
    const CSize e = StatusFontExtent(text);
    // The tip adds 6 pixels to the text's width and 4 to its height.
    const int w = e.cx + 6, h = e.cy + 4;
    // A tip that would cross an edge is shifted, never cut. Asked for at sr - 5 it would end at sr
    // - 5 + w, so it is moved left until it ends at sr.
    ExpectTips(text, {
                         {sx + 100, sy + 100, {sx + 100, sy + 100, sx + 100 + w, sy + 100 + h}},
                         {sr - 5, sy + 100, {sr - w, sy + 100, sr, sy + 100 + h}},
                         {sx + 100, sb - 2, {sx + 100, sb - h, sx + 100 + w, sb}},
                         {sx - 30, sy - 40, {sx, sy, sx + w, sy + h}},
                         {sr + 50, sb + 50, {sr - w, sb - h, sr, sb}},
                     });
}

// Monitors left of and above the primary one, whose work areas leave a bar of 30 pixels.
class OtherMonitors {
public:
    OtherMonitors() {
        // Each pair is a monitor's full rectangle and its work area. On the left monitor the bar
        // takes y 994 to 1024, on the upper one -30 to 0.
        DisplaySetOtherMonitors({{{-1280, 0, 0, 1024}, {-1280, 0, 0, 994}}, {{0, -900, 1600, 0}, {0, -900, 1600, -30}}});
    }
    // Takes the extra monitors away again even when an assertion leaves the test early, so later
    // tests do not see them. A copy would do this too soon, hence the deleted copy operations.
    ~OtherMonitors() { DisplaySetOtherMonitors({}); }
    OtherMonitors(const OtherMonitors&) = delete;
    OtherMonitors& operator=(const OtherMonitors&) = delete;
};

TEST(CtrlMouseTipTest, StaysInTheWorkAreaOfAMonitorLeftOfOrAboveThePrimary) {
    OtherMonitors monitors;
    const CString text(u"Pan 35% L");
    const CSize e = StatusFontExtent(text);
    const int w = e.cx + 6, h = e.cy + 4;
    // The tip stays on one monitor: asked for at x = -3 it would reach into the primary, so it
    // ends at 0 instead. The points (-1300, 10) and (200, -950) lie on no monitor at all and are
    // brought onto the nearest one.
    ExpectTips(text, {
                         // On the left monitor: where asked, then held at its right, left and bottom edges.
                         {-900, 400, {-900, 400, -900 + w, 400 + h}},
                         {-3, 400, {-w, 400, 0, 400 + h}},
                         {-1300, 10, {-1280, 10, -1280 + w, 10 + h}},
                         {-600, 1000, {-600, 994 - h, -600 + w, 994}},
                         // On the monitor above: held above its bar and below its top.
                         {200, -40, {200, -30 - h, 200 + w, -30}},
                         {200, -950, {200, -900, 200 + w, -900 + h}},
                     });
}

TEST(CtrlMouseTipTest, ShowingKeepsTheFocusAndPaintsTheInfoColours) {
    CWnd frame;
    ASSERT_TRUE(frame.CreateEx(0, nullptr, u"Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr));
    CEdit edit;
    ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE, RECT{10, 10, 100, 30}, &frame, 5));
    edit.SetFocus();
    ASSERT_EQ(GetFocus(), edit.GetSafeHwnd());
    // Remembered before the tip appears, to show that the active window is still the same
    // afterwards.
    HWND active = GetActiveWindow();

    CCtrlMouseTip tip;
    tip.MoveTip(50, 60, CString(u"Pan 12% L"));
    tip.ShowTip(TRUE);
    EXPECT_TRUE(tip.IsWindowVisible());
    EXPECT_EQ(GetFocus(), edit.GetSafeHwnd());
    EXPECT_EQ(GetActiveWindow(), active);
    // Paints at once, so that the pixels can be read without running a message loop.
    tip.UpdateWindow();
    EXPECT_EQ(DisplayGetPixel(tip.GetSafeHwnd(), 0, 0), RGB(0, 0, 0));  // the default pen
    EXPECT_EQ(DisplayGetPixel(tip.GetSafeHwnd(), 1, 1), GetSysColor(COLOR_INFOBK));
    tip.ShowTip(FALSE);
    EXPECT_FALSE(tip.IsWindowVisible());
    EXPECT_EQ(GetFocus(), edit.GetSafeHwnd());
    frame.DestroyWindow();
}

TEST(WindowClassTest, RegistersOnceAndGivesTheNameBack) {
    LPCWSTR name = u"FC:TestClass";
    EXPECT_EQ(RegisterWindowClass(name, CS_DBLCLKS, nullptr, nullptr, nullptr), name);
    // The second call asks for style 0 under the same name. It succeeds and returns the name, but
    // the class keeps CS_DBLCLKS from the first call.
    EXPECT_EQ(RegisterWindowClass(name, 0, nullptr, nullptr, nullptr), name);
    WNDCLASSW wc = {};
    ASSERT_TRUE(GetClassInfoW(GetModuleHandleW(nullptr), name, &wc));
    EXPECT_EQ(wc.style, static_cast<UINT>(CS_DBLCLKS));
    // Without a name nothing can be registered, and null comes back.
    EXPECT_EQ(RegisterWindowClass(nullptr, 0, nullptr, nullptr, nullptr), nullptr);
}

}  // namespace
