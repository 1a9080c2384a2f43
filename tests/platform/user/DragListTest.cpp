/*
 * Drives a list box turned into a drag list with simulated mouse and keyboard input and checks
 * what its parent hears about it. The fixture's hook stands in for the parent's window procedure:
 * it picks out the registered drag list message, stores a report of it and gives the answer that
 * lets the drag go on or refuses it. The tests queue input, pump the messages through and then
 * read the stored reports, clearing them between drags. Hit testing, edge scrolling and the insert
 * arrow are checked by direct calls, without a drag.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/user/CommCtrl.h"
#include "tests/platform/user/WindowFixture.h"

using namespace talvotest;

namespace {

// A list box of six rows made a drag list on a panel that answers and records its reports.
class DragListTest : public WindowFixture {
protected:
    struct Report {
        UINT code;
        POINT pt;
        int item;  // LBItemFromPt at the report's point, without scrolling
    };
    // The message number is registered before the hook that compares against it, and the hook is
    // in place before the windows exist. While the panel is being created parent is still null, so
    // its first messages fall through the hook unhandled.
    void SetUp() override {
        WindowFixture::SetUp();
        message = RegisterWindowMessageW(DRAGLISTMSGSTRING);
        hook() = [this](HWND hwnd, UINT m, WPARAM, LPARAM lParam, bool* handled) -> LRESULT {
            if (hwnd != parent || m != message) return 0;
            const auto* info = reinterpret_cast<const DRAGLISTINFO*>(lParam);
            // The row is looked up while the report is being delivered, with FALSE so that the
            // lookup itself can't scroll the list and shift the rows under the pointer.
            reports.push_back({info->uNotification, info->ptCursor, LBItemFromPt(info->hWnd, info->ptCursor, FALSE)});
            *handled = true;
            // allowDrag is read at the time of the report, through the captured fixture, so a test
            // can change the answer between two drags.
            if (info->uNotification == DL_BEGINDRAG) return allowDrag ? TRUE : FALSE;
            if (info->uNotification == DL_DRAGGING) return DL_MOVECURSOR;
            return 0;
        };
        parent = make(kPlainClass, u"Panel", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 400, 300);
        list = make(u"LISTBOX", u"", WS_CHILD | WS_VISIBLE | LBS_NOTIFY | WS_VSCROLL, 40, 10, 150, 100, parent, 7);
        // Ten rows are more than the box's height of 100 shows, which the scrolling test depends
        // on.
        for (const char16_t* s : {u"one", u"two", u"three", u"four", u"five", u"six", u"seven", u"eight", u"nine", u"ten"})
            SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
        ASSERT_TRUE(MakeDragList(list));
        pump();
    }
    // The hook captures this fixture, so it is dropped before the base class tears down; messages
    // sent from there no longer reach it.
    void TearDown() override {
        hook() = nullptr;
        WindowFixture::TearDown();
    }
    // Gives the middle of a row in screen coordinates, which the display's mouse calls and
    // LBItemFromPt take. LB_GETITEMRECT answers in the list's client coordinates, hence the
    // conversion.
    POINT rowPoint(int row) {
        RECT rc;
        SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rc));
        POINT pt = {rc.left + 10, (rc.top + rc.bottom) / 2};
        ClientToScreen(list, &pt);
        return pt;
    }
    std::vector<UINT> codes() const {
        std::vector<UINT> out;
        for (const Report& r : reports) out.push_back(r.code);
        return out;
    }
    UINT message = 0;
    HWND parent = nullptr, list = nullptr;
    bool allowDrag = true;
    std::vector<Report> reports;
};

TEST_F(DragListTest, PressMoveReleaseReportsTheRowsUnderThePointer) {
    const POINT from = rowPoint(1), to = rowPoint(4);
    DisplayMouseDown(MouseButton::Left, from.x, from.y);
    pump();
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 1);  // the list box selects first
    DisplayMouseMove(from.x, (from.y + to.y) / 2);
    DisplayMouseMove(to.x, to.y);
    pump();
    DisplayMouseUp(MouseButton::Left, to.x, to.y);
    pump();
    // The least a finished drag gives is a beginning, one move and a drop. How many move reports
    // come between the two ends is left open.
    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(reports.front().code, static_cast<UINT>(DL_BEGINDRAG));
    EXPECT_EQ(reports.front().item, 1);
    EXPECT_EQ(reports.back().code, static_cast<UINT>(DL_DROPPED));
    EXPECT_EQ(reports.back().item, 4);
    EXPECT_EQ(reports.back().pt.x, to.x);
    EXPECT_EQ(reports.back().pt.y, to.y);
    for (size_t i = 1; i + 1 < reports.size(); ++i) EXPECT_EQ(reports[i].code, static_cast<UINT>(DL_DRAGGING));
    // The selection stays on the pressed row while the pointer moves over others.
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(GetCapture(), nullptr);
    // Moves after the drop are no drag.
    reports.clear();
    DisplayMouseMove(from.x, from.y);
    pump();
    EXPECT_TRUE(reports.empty());
}

// After a cancel, by key or by the other button, the release of the left button must add no
// DL_DROPPED; comparing the whole sequence of codes proves that.
TEST_F(DragListTest, EscapeAndRightButtonCancelARefusedDragNeverRuns) {
    const POINT from = rowPoint(2), to = rowPoint(3);
    DisplayMouseDown(MouseButton::Left, from.x, from.y);
    DisplayMouseMove(to.x, to.y);
    pump();
    DisplayKeyDown(VK_ESCAPE);
    DisplayKeyUp(VK_ESCAPE);
    pump();
    DisplayMouseUp(MouseButton::Left, to.x, to.y);
    pump();
    EXPECT_EQ(codes(), (std::vector<UINT>{DL_BEGINDRAG, DL_DRAGGING, DL_CANCELDRAG}));

    reports.clear();
    DisplayMouseDown(MouseButton::Left, from.x, from.y);
    pump();
    DisplayMouseDown(MouseButton::Right, to.x, to.y);
    DisplayMouseUp(MouseButton::Right, to.x, to.y);
    DisplayMouseUp(MouseButton::Left, to.x, to.y);
    pump();
    EXPECT_EQ(codes(), (std::vector<UINT>{DL_BEGINDRAG, DL_CANCELDRAG}));

    // A parent that answers FALSE to the beginning gets no further reports.
    reports.clear();
    allowDrag = false;
    DisplayMouseDown(MouseButton::Left, from.x, from.y);
    DisplayMouseMove(to.x, to.y);
    DisplayMouseUp(MouseButton::Left, to.x, to.y);
    pump();
    EXPECT_EQ(codes(), (std::vector<UINT>{DL_BEGINDRAG}));
}

TEST_F(DragListTest, ItemFromPointOffTheRowsAndScrollingAtTheEdges) {
    RECT box;
    GetWindowRect(list, &box);
    // With rows 16 high, for example, 100 / 16 gives 6 whole rows, so the furthest top index is 10
    // - 6 = 4.
    const int visible = 100 / static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
    ASSERT_LT(visible, 10);
    EXPECT_EQ(LBItemFromPt(list, rowPoint(0), TRUE), 0);
    EXPECT_EQ(LBItemFromPt(list, POINT{box.left - 5, rowPoint(0).y}, TRUE), -1);
    // Below the box: -1, and the list scrolls one row per call until the last row shows.
    EXPECT_EQ(LBItemFromPt(list, POINT{box.left + 10, box.bottom + 5}, FALSE), -1);
    // Still 0, so neither the point left of the box, asked with TRUE, nor the one below it, asked
    // with FALSE, has scrolled the list.
    EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 0);
    EXPECT_EQ(LBItemFromPt(list, POINT{box.left + 10, box.bottom + 5}, TRUE), -1);
    EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 1);
    // Twenty more calls than the one above are enough to reach the end from any row height, and
    // those past the end must leave the top index where it is.
    for (int i = 0; i < 20; ++i) LBItemFromPt(list, POINT{box.left + 10, box.bottom + 5}, TRUE);
    EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 10 - visible);
    EXPECT_EQ(LBItemFromPt(list, POINT{box.left + 10, box.top - 5}, TRUE), -1);
    EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 10 - visible - 1);
    // Past the last row of a short list.
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"only"));
    EXPECT_EQ(LBItemFromPt(list, POINT{box.left + 10, box.bottom - 5}, TRUE), -1);
    // A multiple-selection list box is no drag list.
    HWND multi = make(u"LISTBOX", u"", WS_CHILD | WS_VISIBLE | LBS_EXTENDEDSEL, 200, 10, 100, 100, parent, 8);
    EXPECT_FALSE(MakeDragList(multi));
}

TEST_F(DragListTest, TheInsertArrowIsDrawnLeftOfTheListAndRemoved) {
    // Counts pixels of the window text colour in the strip of the panel 12 wide just left of the
    // list, which starts at x = 40. The masks leave the top byte of the colours out of the
    // comparison.
    auto arrowPixels = [&]() {
        HDC dc = GetDC(parent);
        int dark = 0;
        for (int y = 0; y < 120; ++y)
            for (int x = 28; x < 40; ++x)
                if ((GetPixel(dc, x, y) & 0xFFFFFF) == (GetSysColor(COLOR_WINDOWTEXT) & 0xFFFFFF)) ++dark;
        ReleaseDC(parent, dc);
        return dark;
    };
    pump();
    // Nothing in the strip has that colour beforehand, so what is counted after DrawInsert is the
    // arrow.
    EXPECT_EQ(arrowPixels(), 0);
    DrawInsert(parent, list, 2);
    EXPECT_GT(arrowPixels(), 10);
    // Item -1 takes the arrow away; the pump lets a repaint that this may ask for run before the
    // pixels are counted.
    DrawInsert(parent, list, -1);
    pump();
    EXPECT_EQ(arrowPixels(), 0);
}

}  // namespace
