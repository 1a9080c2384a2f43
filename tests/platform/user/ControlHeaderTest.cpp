/*
 * Drives a header control through HDM messages and simulated mouse and key input, then checks two
 * things: the item rectangles the control reports and the notifications its parent panel received.
 * Columns are built first and the notices they caused are dropped, so a test sees what it provoked
 * itself. Several tests install a callback in answer, whose nonzero result makes the panel refuse
 * a change. Notices are then read back in arrival order, either whole or filtered by code.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/user/CommCtrl.h"
#include "tests/platform/user/ListControlFixture.h"
#include "tests/support/DisplayLogs.h"

using namespace talvotest;

namespace {

class ControlHeaderTest : public ListControlFixture {
protected:
    // Titles and lParams follow the position: {50, 80} gives "ColA" with 100 and "ColB" with 101.
    // The parameter y lets a test put a second header below the first, which is 24 pixels high.
    // Notices are cleared last, after the pump, or the building of the columns would show up in
    // the test's results.
    HWND header(DWORD style, std::initializer_list<int> widths, int y = 0) {
        HWND h = make(WC_HEADER, u"", WS_CHILD | WS_VISIBLE | style, 0, y, 360, 24, panel, 21);
        int i = 0;
        for (int w : widths) {
            std::u16string text = u"Col" + std::u16string(1, static_cast<char16_t>(u'A' + i));
            insert(h, i, text.c_str(), w, 100 + i);
            ++i;
        }
        pump();
        clearNotices();
        return h;
    }
    // Returns what the control answers: the index the item got, or -1 when refused. The cast is
    // needed because HDITEM uses one non-const pointer for both setting and fetching text.
    static int insert(HWND h, int at, const char16_t* text, int width, LPARAM param) {
        HDITEM item = {};
        item.mask = HDI_TEXT | HDI_WIDTH | HDI_LPARAM | HDI_FORMAT;
        item.pszText = const_cast<LPWSTR>(text);
        item.cxy = width;
        item.lParam = param;
        item.fmt = HDF_LEFT | HDF_STRING;
        return static_cast<int>(SendMessageW(h, HDM_INSERTITEM, at, reinterpret_cast<LPARAM>(&item)));
    }
    // The rectangle starts zeroed, so a query that fills in nothing reads as an empty one at the
    // origin.
    static RECT rectOf(HWND h, int i) {
        RECT r = {};
        SendMessageW(h, HDM_GETITEMRECT, i, reinterpret_cast<LPARAM>(&r));
        return r;
    }
    static int widthOf(HWND h, int i) { return rectOf(h, i).right - rectOf(h, i).left; }
};

// Left edges are the running sum of the widths, so {50, 80, 60} starts at 0, 50 and 130 and ends
// at 190. The later checks build on each other: every insert, delete and reorder changes the
// positions that follow.
TEST_F(ControlHeaderTest, ItemsRectanglesAndLayout) {
    HWND h = header(0, {50, 80, 60});
    EXPECT_EQ(SendMessageW(h, HDM_GETITEMCOUNT, 0, 0), 3);
    EXPECT_EQ(rectOf(h, 0).left, 0);
    EXPECT_EQ(rectOf(h, 1).left, 50);
    EXPECT_EQ(rectOf(h, 2).left, 130);
    EXPECT_EQ(rectOf(h, 2).right, 190);
    EXPECT_EQ(insert(h, 1, u"New", 20, 7), 1);
    EXPECT_EQ(insert(h, 99, u"Last", 10, 8), 4);  // past the end: appended
    EXPECT_EQ(insert(h, -1, u"Bad", 10, 9), -1);
    EXPECT_EQ(rectOf(h, 2).left, 70);  // the old second item moved right by the new one
    WCHAR buffer[16] = {};
    HDITEM item = {};
    item.mask = HDI_TEXT | HDI_WIDTH | HDI_LPARAM | HDI_ORDER;
    item.pszText = buffer;
    item.cchTextMax = 16;
    // Item 2 is the former item 1, pushed up by "New", and it keeps its own title, width and
    // lParam 101.
    ASSERT_TRUE(SendMessageW(h, HDM_GETITEM, 2, reinterpret_cast<LPARAM>(&item)));
    EXPECT_EQ(std::u16string(buffer), u"ColB");
    EXPECT_EQ(item.cxy, 80);
    EXPECT_EQ(item.lParam, 101);
    EXPECT_EQ(item.iOrder, 2);
    EXPECT_FALSE(SendMessageW(h, HDM_GETITEM, 9, reinterpret_cast<LPARAM>(&item)));
    EXPECT_TRUE(SendMessageW(h, HDM_DELETEITEM, 1, 0));
    EXPECT_FALSE(SendMessageW(h, HDM_DELETEITEM, 9, 0));
    EXPECT_EQ(SendMessageW(h, HDM_GETITEMCOUNT, 0, 0), 4);
    // With "New" gone, ColB is item 1 again and starts where ColA ends.
    EXPECT_EQ(rectOf(h, 1).left, 50);

    // The display order moves items without renumbering them.
    int order[4] = {2, 0, 1, 3};
    // The array lists item indexes from left to right. Item 2, 60 wide, comes first, so item 0 now
    // starts at 60, and position 0 maps back to item 2.
    ASSERT_TRUE(SendMessageW(h, HDM_SETORDERARRAY, 4, reinterpret_cast<LPARAM>(order)));
    EXPECT_EQ(rectOf(h, 2).left, 0);
    EXPECT_EQ(rectOf(h, 0).left, 60);
    EXPECT_EQ(SendMessageW(h, HDM_ORDERTOINDEX, 0, 0), 2);
    int bad[4] = {0, 0, 1, 3};
    // Item 0 is named twice and item 2 is missing, so this is no permutation and is refused.
    EXPECT_FALSE(SendMessageW(h, HDM_SETORDERARRAY, 4, reinterpret_cast<LPARAM>(bad)));

    // Layout takes the header's height off the top of the rectangle; a hidden header takes none.
    RECT area = {5, 10, 205, 110};
    WINDOWPOS wp = {};
    HDLAYOUT layout = {&area, &wp};
    // The control fills in wp with its own place and moves area.top down to what is left for the
    // content, here from 10 to 10 + wp.cy.
    ASSERT_TRUE(SendMessageW(h, HDM_LAYOUT, 0, reinterpret_cast<LPARAM>(&layout)));
    EXPECT_EQ(wp.x, 5);
    EXPECT_EQ(wp.y, 10);
    EXPECT_EQ(wp.cx, 200);
    EXPECT_GT(wp.cy, 12);
    EXPECT_EQ(area.top, 10 + wp.cy);
    SetWindowLongW(h, GWL_STYLE, GetWindowLongW(h, GWL_STYLE) | HDS_HIDDEN);
    RECT again = {0, 0, 100, 100};
    HDLAYOUT hidden = {&again, &wp};
    SendMessageW(h, HDM_LAYOUT, 0, reinterpret_cast<LPARAM>(&hidden));
    EXPECT_EQ(wp.cy, 0);
    EXPECT_EQ(again.top, 0);
    EXPECT_TRUE(listNotices.empty());  // none of this asked the parent
}

// The widths {50, 0, 60} put item 1 at x 50 with no width and item 2 from 50 to 110. Just left of
// 50 the divider of item 0 is hit; just right of it, the divider that opens the zero-width item 1.
// An x of 200 is past the last title but inside the 360-pixel control, hence HHT_NOWHERE, while
// 400 is outside it.
TEST_F(ControlHeaderTest, HitTestFindsTitlesAndDividers) {
    HWND h = header(0, {50, 0, 60});
    struct Case {
        int x, y;
        int item;
        UINT flags;
    } cases[] = {
        {20, 5, 0, HHT_ONHEADER},     {47, 5, 0, HHT_ONDIVIDER},  {49, 5, 0, HHT_ONDIVIDER},
        {52, 5, 1, HHT_ONDIVOPEN},    {80, 5, 2, HHT_ONHEADER},   {108, 5, 2, HHT_ONDIVIDER},
        {200, 5, -1, HHT_NOWHERE},    {20, -3, -1, HHT_ABOVE},    {20, 30, -1, HHT_BELOW},
        {400, 5, -1, HHT_TORIGHT},
    };
    for (const Case& c : cases) {
        HDHITTESTINFO info = {};
        info.pt = {c.x, c.y};
        EXPECT_EQ(SendMessageW(h, HDM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)), c.item) << c.x << "," << c.y;
        EXPECT_EQ(info.flags, c.flags) << c.x << "," << c.y;
    }
}

TEST_F(ControlHeaderTest, SetItemIsOfferedThenReported) {
    HWND h = header(0, {50, 80});
    HDITEM item = {};
    item.mask = HDI_WIDTH;
    item.cxy = 120;
    // A nonzero answer to HDN_ITEMCHANGING vetoes the change: the width stays 80 and no
    // HDN_ITEMCHANGED follows.
    answer = [](NMHDR* n) -> LRESULT { return n->code == HDN_ITEMCHANGING; };
    EXPECT_FALSE(SendMessageW(h, HDM_SETITEM, 1, reinterpret_cast<LPARAM>(&item)));
    EXPECT_EQ(widthOf(h, 1), 80);
    EXPECT_EQ(listCodes(), seq({HDN_ITEMCHANGING}));
    answer = nullptr;
    clearNotices();
    EXPECT_TRUE(SendMessageW(h, HDM_SETITEM, 1, reinterpret_cast<LPARAM>(&item)));
    EXPECT_EQ(widthOf(h, 1), 120);
    ASSERT_EQ(listCodes(), seq({HDN_ITEMCHANGING, HDN_ITEMCHANGED}));
    // Entry 1 is the HDN_ITEMCHANGED, which must name the item, its new width and the sending
    // control with its id.
    EXPECT_EQ(listNotices[1].item, 1);
    EXPECT_EQ(listNotices[1].width, 120);
    EXPECT_EQ(listNotices[1].from, h);
    EXPECT_EQ(listNotices[1].id, 21u);
}

TEST_F(ControlHeaderTest, DraggingADividerResizesTheColumn) {
    // Without full drag the width changes when the button comes up.
    HWND h = header(0, {50, 80});
    // Item 0 starts at x 0, so the mouse's x is also the width being dragged to. HDN_TRACK reports
    // 70 and then 90 while the item itself stays at 50.
    press(h, 50, 10);
    moveMouse(h, 70, 10);
    moveMouse(h, 90, 10);
    EXPECT_EQ(widthOf(h, 0), 50);
    release(h, 90, 10);
    EXPECT_EQ(widthOf(h, 0), 90);
    EXPECT_EQ(rectOf(h, 1).left, 90);
    auto codes = listCodes();
    // At least a begin, two tracks, an end and a change; other codes may come between them.
    ASSERT_GE(codes.size(), 5u);
    EXPECT_EQ(codes.front(), static_cast<UINT>(HDN_BEGINTRACK));
    auto tracks = of({HDN_TRACK});
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].width, 70);
    EXPECT_EQ(tracks[1].width, 90);
    auto ends = of({HDN_ENDTRACK, HDN_ITEMCHANGED});
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[0].width, 90);
    EXPECT_EQ(ends[1].code, static_cast<UINT>(HDN_ITEMCHANGED));
    EXPECT_TRUE(of({HDN_ITEMCLICK}).empty());

    // A width never goes below zero.
    clearNotices();
    drag(h, 90, 10, 0, 10);
    EXPECT_EQ(widthOf(h, 0), 0);

    // With full drag it follows the mouse; a refused start changes nothing.
    HWND full = header(HDS_FULLDRAG, {50, 80}, 40);
    press(full, 50, 10);
    moveMouse(full, 75, 10);
    EXPECT_EQ(widthOf(full, 0), 75);
    release(full, 75, 10);
    // Refusing HDN_BEGINTRACK keeps the drag from starting, so the width stays at the 75 set by
    // the drag before.
    answer = [](NMHDR* n) -> LRESULT { return n->code == HDN_BEGINTRACK; };
    drag(full, 75, 10, 120, 10);
    EXPECT_EQ(widthOf(full, 0), 75);
}

TEST_F(ControlHeaderTest, EscapeOrLosingTheMouseRestoresTheWidth) {
    HWND h = header(HDS_FULLDRAG, {50, 80});
    // The Escape key goes to the focused window, so the header needs the focus first.
    SetFocus(h);
    press(h, 50, 10);
    moveMouse(h, 100, 10);
    EXPECT_EQ(widthOf(h, 0), 100);
    key(VK_ESCAPE);
    EXPECT_EQ(widthOf(h, 0), 50);
    EXPECT_NE(GetCapture(), h);
    auto ends = of({HDN_ENDTRACK});
    ASSERT_EQ(ends.size(), 1u);
    // HDN_ENDTRACK carries the restored width, not the 100 the drag had reached.
    EXPECT_EQ(ends[0].width, 50);
    // The button comes up after the drag was cancelled, and this late release must not apply the
    // width at x 100.
    release(h, 100, 10);
    EXPECT_EQ(widthOf(h, 0), 50);
    press(h, 50, 10);
    moveMouse(h, 110, 10);
    ReleaseCapture();
    pump();
    EXPECT_EQ(widthOf(h, 0), 50);
}

TEST_F(ControlHeaderTest, ButtonTitlesReportClicks) {
    HWND h = header(HDS_BUTTONS, {50, 80});
    // With widths 50 and 80, x 90 lies in item 1, and x 20 below lies in item 0.
    click(h, 90, 10);
    auto clicks = of({HDN_ITEMCLICK});
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].item, 1);
    // Let go over another title: no click.
    clearNotices();
    press(h, 90, 10);
    moveMouse(h, 20, 10);
    release(h, 20, 10);
    EXPECT_TRUE(of({HDN_ITEMCLICK}).empty());
    // Double clicks on a title and on a divider.
    clearNotices();
    doubleClick(h, 20, 10);
    doubleClick(h, 50, 10);
    // The filter leaves out other notices the double clicks may cause. The divider at x 50 belongs
    // to the item on its left, so its index is 0.
    auto doubles = of({HDN_ITEMDBLCLICK, HDN_DIVIDERDBLCLICK});
    ASSERT_EQ(doubles.size(), 2u);
    EXPECT_EQ(doubles[0].code, static_cast<UINT>(HDN_ITEMDBLCLICK));
    EXPECT_EQ(doubles[1].code, static_cast<UINT>(HDN_DIVIDERDBLCLICK));
    EXPECT_EQ(doubles[1].item, 0);
    // Without HDS_BUTTONS titles are not buttons.
    HWND plain = header(0, {50, 80}, 40);
    click(plain, 20, 10);
    EXPECT_TRUE(of({HDN_ITEMCLICK}).empty());
}

TEST_F(ControlHeaderTest, PaintsTitlesAndAsksOwnerDrawnOnes) {
    HWND h = header(0, {60, 80});
    HDITEM item = {};
    // With HDI_FORMAT alone in the mask, the title and the width of 80 stay as they were.
    item.mask = HDI_FORMAT;
    item.fmt = HDF_OWNERDRAW;
    SendMessageW(h, HDM_SETITEM, 1, reinterpret_cast<LPARAM>(&item));
    // No item has index 99, so finding 1 later proves that WM_DRAWITEM arrived.
    UINT drawnItem = 99;
    RECT drawnRect = {};
    // The earlier hook is copied into inner before it is replaced, and every message not handled
    // here is passed on to it. Without that the fixture's own handling would stop.
    hook() = [&, inner = hook()](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool* handled) -> LRESULT {
        if (hwnd == panel && message == WM_DRAWITEM) {
            auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
            EXPECT_EQ(dis->CtlType, static_cast<UINT>(ODT_HEADER));
            drawnItem = dis->itemID;
            drawnRect = dis->rcItem;
            HBRUSH red = CreateSolidBrush(RGB(200, 0, 0));
            FillRect(dis->hDC, &dis->rcItem, red);
            DeleteObject(red);
            *handled = true;
            return TRUE;
        }
        return inner(hwnd, message, wParam, lParam, handled);
    };
    InvalidateRect(h, nullptr, TRUE);
    pump();
    EXPECT_EQ(drawnItem, 1u);
    EXPECT_EQ(drawnRect.left, 60);
    // Item 1 covers x 60 to 140, so this pixel must show the owner's red, while the next one lies
    // in item 0, which the control paints itself.
    EXPECT_EQ(DisplayGetPixel(h, 100, 12), RGB(200, 0, 0));
    EXPECT_EQ(DisplayGetPixel(h, 30, 3), GetSysColor(COLOR_BTNFACE));
    EXPECT_TRUE(DisplayTextLog(h)->contains(u"ColA"));
}

}  // namespace
