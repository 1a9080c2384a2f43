#include "ui/framework/CtrlMouseTip.h"

#include <gtest/gtest.h>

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
    dc.SelectObject(old);
    return s;
}

TEST(CtrlMouseTipTest, IsADisabledTopmostToolPopup) {
    CCtrlMouseTip tip;
    ASSERT_NE(tip.GetSafeHwnd(), nullptr);
    EXPECT_EQ(tip.GetStyle() & (WS_POPUP | WS_DISABLED | WS_VISIBLE), static_cast<DWORD>(WS_POPUP | WS_DISABLED));
    EXPECT_EQ(tip.GetExStyle() & (WS_EX_TOPMOST | WS_EX_TOOLWINDOW),
              static_cast<DWORD>(WS_EX_TOPMOST | WS_EX_TOOLWINDOW));
    // A second tip reuses the class.
    CCtrlMouseTip other;
    EXPECT_NE(other.GetSafeHwnd(), nullptr);
}

TEST(CtrlMouseTipTest, StaysOnTheScreen) {
    const int sx = GetSystemMetrics(SM_XVIRTUALSCREEN), sy = GetSystemMetrics(SM_YVIRTUALSCREEN);
    const int sr = sx + GetSystemMetrics(SM_CXVIRTUALSCREEN), sb = sy + GetSystemMetrics(SM_CYVIRTUALSCREEN);
    const CString text(u"Volume -6.0 dB");
    const CSize e = StatusFontExtent(text);
    const int w = e.cx + 6, h = e.cy + 4;
    struct Case {
        int x, y;
        RECT want;
    } cases[] = {
        {sx + 100, sy + 100, {sx + 100, sy + 100, sx + 100 + w, sy + 100 + h}},
        {sr - 5, sy + 100, {sr - w, sy + 100, sr, sy + 100 + h}},
        {sx + 100, sb - 2, {sx + 100, sb - h, sx + 100 + w, sb}},
        {sx - 30, sy - 40, {sx, sy, sx + w, sy + h}},
        {sr + 50, sb + 50, {sr - w, sb - h, sr, sb}},
    };
    CCtrlMouseTip tip;
    for (const Case& c : cases) {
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

TEST(CtrlMouseTipTest, ShowingKeepsTheFocusAndPaintsTheInfoColours) {
    CWnd frame;
    ASSERT_TRUE(frame.CreateEx(0, nullptr, u"Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr));
    CEdit edit;
    ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE, RECT{10, 10, 100, 30}, &frame, 5));
    edit.SetFocus();
    ASSERT_EQ(GetFocus(), edit.GetSafeHwnd());
    HWND active = GetActiveWindow();

    CCtrlMouseTip tip;
    tip.MoveTip(50, 60, CString(u"Pan 12% L"));
    tip.ShowTip(TRUE);
    EXPECT_TRUE(tip.IsWindowVisible());
    EXPECT_EQ(GetFocus(), edit.GetSafeHwnd());
    EXPECT_EQ(GetActiveWindow(), active);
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
    EXPECT_EQ(RegisterWindowClass(name, 0, nullptr, nullptr, nullptr), name);
    WNDCLASSW wc = {};
    ASSERT_TRUE(GetClassInfoW(GetModuleHandleW(nullptr), name, &wc));
    EXPECT_EQ(wc.style, static_cast<UINT>(CS_DBLCLKS));
    EXPECT_EQ(RegisterWindowClass(nullptr, 0, nullptr, nullptr, nullptr), nullptr);
}

}  // namespace
