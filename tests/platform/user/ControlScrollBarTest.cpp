#include <gtest/gtest.h>

#include "platform/gdi/Surface.h"
#include "platform/user/Controls.h"
#include "platform/win/Errors.h"
#include "tests/platform/user/WindowFixture.h"

using namespace talvotest;

namespace {

class ControlScrollBarTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        parent = make(kPlainClass, u"Panel", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 400, 300);
        pump();
        clearLog();
    }
    struct Scroll {
        UINT message;
        int code;
        int pos;
    };
    std::vector<Scroll> scrolls(HWND to) {
        std::vector<Scroll> out;
        for (const Seen& s : log())
            if (s.hwnd == to && (s.message == WM_VSCROLL || s.message == WM_HSCROLL))
                out.push_back({s.message, LOWORD(s.wParam), static_cast<short>(HIWORD(s.wParam))});
        return out;
    }
    HWND parent = nullptr;
};

TEST_F(ControlScrollBarTest, ValuesAreClampedToRangeAndPage) {
    HWND sb = make(u"SCROLLBAR", u"", WS_CHILD | WS_VISIBLE | SBS_VERT, 10, 10, 17, 200, parent, 3);
    SCROLLINFO si = {sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 500, 0};
    EXPECT_EQ(SetScrollInfo(sb, SB_CTL, &si, TRUE), 90);  // the last page starts at 90
    EXPECT_EQ(SetScrollPos(sb, SB_CTL, -5, TRUE), 90);
    EXPECT_EQ(GetScrollPos(sb, SB_CTL), 0);
    INT lo = 0, hi = 0;
    EXPECT_TRUE(SetScrollRange(sb, SB_CTL, 10, 20, TRUE));
    EXPECT_TRUE(GetScrollRange(sb, SB_CTL, &lo, &hi));
    EXPECT_EQ(lo, 10);
    EXPECT_EQ(hi, 20);
    EXPECT_EQ(GetScrollPos(sb, SB_CTL), 10);
    // SB_CTL on something that is not a scroll bar, and a window without bars.
    EXPECT_FALSE(GetScrollInfo(parent, SB_CTL, &si));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    si.fMask = SIF_ALL;
    EXPECT_FALSE(GetScrollInfo(parent, SB_VERT, &si));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_SCROLLBARS));
    EXPECT_EQ(SetScrollPos(nullptr, SB_VERT, 1, FALSE), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(ControlScrollBarTest, MouseOnTheControlReportsToTheParent) {
    HWND sb = make(u"SCROLLBAR", u"", WS_CHILD | WS_VISIBLE | SBS_VERT, 10, 10, 17, 200, parent, 3);
    SCROLLINFO si = {sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 0, 0};
    SetScrollInfo(sb, SB_CTL, &si, TRUE);
    auto at = [&](int y) {
        POINT pt = {8, y};
        ClientToScreen(sb, &pt);
        return pt;
    };
    POINT down = at(195), page = at(150), thumb = at(25);
    DisplayClick(MouseButton::Left, down.x, down.y);
    DisplayClick(MouseButton::Left, page.x, page.y);
    pump();
    auto got = scrolls(parent);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].code, SB_LINEDOWN);
    EXPECT_EQ(got[1].code, SB_ENDSCROLL);
    EXPECT_EQ(got[2].code, SB_PAGEDOWN);
    EXPECT_EQ(got[3].code, SB_ENDSCROLL);
    EXPECT_EQ(got[0].message, static_cast<UINT>(WM_VSCROLL));
    EXPECT_EQ(reinterpret_cast<HWND>(only(WM_VSCROLL, parent)[0].lParam), sb);
    // The bar does not move itself: the receiver sets the position.
    EXPECT_EQ(GetScrollPos(sb, SB_CTL), 0);
    clearLog();
    // Drag the thumb from the top to the bottom of the track.
    POINT end = at(200 - 17 - 3);
    DisplayMouseDown(MouseButton::Left, thumb.x, thumb.y);
    pump();  // the bar has the capture from here on
    DisplayMouseMove(thumb.x, (thumb.y + end.y) / 2);
    pump();  // moves still queued are merged into the last one
    DisplayMouseMove(end.x, end.y + 40);
    DisplayMouseUp(MouseButton::Left, end.x, end.y + 40);
    pump();
    got = scrolls(parent);
    ASSERT_GE(got.size(), 4u);
    EXPECT_EQ(got[0].code, SB_THUMBTRACK);
    EXPECT_GT(got[0].pos, 30);
    EXPECT_LT(got[0].pos, 60);
    EXPECT_EQ(got[got.size() - 2].code, SB_THUMBPOSITION);
    EXPECT_EQ(got[got.size() - 2].pos, 90);
    EXPECT_EQ(got.back().code, SB_ENDSCROLL);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(ControlScrollBarTest, WindowBarsKeepValuesDrawAndTrack) {
    HWND w = make(kClass, u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL, 10, 10, 200, 150, parent, 4);
    SCROLLINFO si = {sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 999, 100, 0, 0};
    SetScrollInfo(w, SB_VERT, &si, TRUE);
    si.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(w, SB_VERT, &si));
    EXPECT_EQ(si.nMax, 999);
    EXPECT_EQ(si.nPage, 100u);
    // Horizontal values are their own, and 0..0 is a range too.
    SetScrollRange(w, SB_HORZ, 0, 0, FALSE);
    INT lo = 5, hi = 5;
    EXPECT_TRUE(GetScrollRange(w, SB_HORZ, &lo, &hi));
    EXPECT_EQ(hi, 0);
    pump();
    // The bar's arrows and thumb are drawn in the frame: the thumb's face is button face.
    POINT origin = {0, 0};
    ClientToScreen(w, &origin);
    RECT client;
    GetClientRect(w, &client);
    int barX = client.right + 8;  // client coordinates of the bar's middle
    auto pixel = [&](int x, int y) {
        POINT pt = {x, y};
        MapWindowPoints(w, parent, &pt, 1);
        return DisplayGetPixel(parent, pt.x, pt.y);
    };
    EXPECT_EQ(pixel(barX, 17 + 5), GetSysColor(COLOR_BTNFACE));
    EXPECT_NE(pixel(barX, 17), GetSysColor(COLOR_SCROLLBAR));  // the thumb's lit top edge
    // Clicks on the bar become WM_VSCROLL for the window itself; the thumb drags.
    POINT downArrow = {origin.x + barX, origin.y + client.bottom - 5};
    DisplayClick(MouseButton::Left, downArrow.x, downArrow.y);
    pump();
    auto got = scrolls(w);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].code, SB_LINEDOWN);
    clearLog();
    POINT thumb = {origin.x + barX, origin.y + 17 + 5};
    // Queued together: the drag runs in a loop of its own, which returns at the button's release.
    DisplayMouseDown(MouseButton::Left, thumb.x, thumb.y);
    DisplayMouseMove(thumb.x, thumb.y + 200);
    DisplayMouseUp(MouseButton::Left, thumb.x, thumb.y + 200);
    pump();
    got = scrolls(w);
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got[0].code, SB_THUMBTRACK);
    EXPECT_EQ(got[0].pos, 900);
    EXPECT_EQ(got[got.size() - 2].code, SB_THUMBPOSITION);
    EXPECT_EQ(got.back().code, SB_ENDSCROLL);
    si.fMask = SIF_TRACKPOS;
    GetScrollInfo(w, SB_VERT, &si);
    EXPECT_EQ(si.nTrackPos, 900);
    // ShowScrollBar takes the bar away and gives the client area back.
    EXPECT_TRUE(ShowScrollBar(w, SB_VERT, FALSE));
    RECT after;
    GetClientRect(w, &after);
    EXPECT_GT(after.right, client.right);
}

}  // namespace
