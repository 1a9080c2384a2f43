// The program's dock bar: bars in a row wrap at the frame's edge only with toolbar wrapping on,
// a bar at the start of a row never wraps, and the background comes from the screen colours.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/mfc/FrameWnd.h"
#include "tests/ui/framework/DockTestSupport.h"
#include "tests/ui/framework/UiTestSupport.h"
#include "ui/framework/bars/OurDockBar.h"
#include "ui/framework/bars/ScreenColors.h"

namespace {

using uitest::FixedBar;
using uitest::StackFrame;
using Colors = uitest::DockColors;

struct Docked {
    Colors colors;
    StackFrame frame;
    std::vector<std::unique_ptr<FixedBar>> bars;
    COurDockBar* top = nullptr;
    int barWidth = 0;

    explicit Docked(int count) {
        EXPECT_TRUE(frame.Create(nullptr, u"Dock", WS_OVERLAPPEDWINDOW, RECT{0, 0, 600, 300}));
        frame.ShowWindow(SW_SHOWNA);
        EXPECT_TRUE(EnableOurDocking(&frame, CBRS_ALIGN_TOP, colors));
        top = dynamic_cast<COurDockBar*>(frame.GetDockBar(AFX_IDW_DOCKBAR_TOP));
        RECT client;
        frame.GetClientRect(&client);
        // Two bars fill the row; the third would start past the edge.
        barWidth = (client.right - client.left) / 2 + 5;
        for (int i = 0; i < count; ++i) {
            bars.push_back(std::make_unique<FixedBar>(SIZE{barWidth, 26}));
            EXPECT_TRUE(bars.back()->Create(&frame, 0xE700 + UINT(i)));
        }
    }
    ~Docked() { frame.DestroyWindow(); }
    RECT BarRect(int i) {
        RECT r;
        bars[size_t(i)]->GetWindowRect(&r);
        top->ScreenToClient(&r);
        return r;
    }
};

TEST(OurDockBarTest, WrapsOnlyWithWrappingOn) {
    for (BOOL wrap : {FALSE, TRUE}) {
        SCOPED_TRACE(wrap ? "wrapping on" : "wrapping off");
        SetToolbarWrapping(wrap);
        Docked d(3);
        ASSERT_NE(nullptr, d.top);
        for (auto& bar : d.bars) d.top->DockControlBar(bar.get());
        const int w = d.barWidth;
        // The first bar stays where it was made (left 0); each next one overlaps the one before
        // by the 2-pixel border.
        EXPECT_EQ(0, d.BarRect(0).left);
        EXPECT_EQ(w - 2, d.BarRect(1).left);
        EXPECT_EQ(-2, d.BarRect(1).top);
        if (wrap) {
            EXPECT_EQ(-2, d.BarRect(2).left);
            EXPECT_EQ(22, d.BarRect(2).top);
            EXPECT_EQ(4, d.top->GetSlotCount());
            EXPECT_EQ(46, d.top->CalcFixedLayout(TRUE, TRUE).cy);
        } else {
            EXPECT_EQ(2 * w - 4, d.BarRect(2).left);
            EXPECT_EQ(-2, d.BarRect(2).top);
            EXPECT_EQ(3, d.top->GetSlotCount());
            EXPECT_EQ(22, d.top->CalcFixedLayout(TRUE, TRUE).cy);
        }
        // Laying out again changes nothing: no second separator, no bar pushed back.
        const RECT before = d.BarRect(2);
        d.top->CalcFixedLayout(TRUE, TRUE);
        const RECT after = d.BarRect(2);
        EXPECT_TRUE(EqualRect(&before, &after));
        EXPECT_EQ(wrap ? 4 : 3, d.top->GetSlotCount());
    }
    SetToolbarWrapping(FALSE);
}

TEST(OurDockBarTest, PaintsInScreenColour94) {
    Docked d(0);
    ASSERT_NE(nullptr, d.top);
    d.top->MoveWindow(0, 0, 200, 30);
    d.top->Invalidate();
    d.top->UpdateWindow();
    ASSERT_FALSE(d.colors.asked.empty());
    EXPECT_EQ(94, d.colors.asked.back());
    HDC dc = ::GetDC(d.top->m_hWnd);
    EXPECT_EQ(RGB(12, 34, 56), GetPixel(dc, 10, 10));
    ::ReleaseDC(d.top->m_hWnd, dc);
    // An empty dock bar takes no room.
    EXPECT_EQ(0, d.top->CalcFixedLayout(FALSE, TRUE).cy);
}

}  // namespace
