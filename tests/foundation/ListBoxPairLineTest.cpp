/*
 * Checks a line that joins the selected entries of two list controls lying side by side in one
 * parent. The first tests feed literal rectangles to the plain geometry: the area between the
 * lists, the anchor of an item, the elbow path and the choice among several selected items. The
 * later ones run the same rules through real windows, where selection, scrolling and destruction
 * supply the input. They share a fixture whose off-screen bitmap uses the parent's client
 * coordinates, so anchors and pixels are compared with the same numbers.
 */
#include <gtest/gtest.h>

#include <vector>

#include "foundation/ListBoxPairLine.h"
#include "platform/gdi/Gdi.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/CommCtrlLists.h"
#include "platform/user/Controls.h"
#include "platform/user/Message.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"

namespace {

// Copies only the first n points that GetLinePath reports, so the unset rest of the array is never
// compared. A count of 0 becomes an empty vector.
std::vector<std::pair<LONG, LONG>> Path(const CListBoxPairLine& line, LONG yl, BOOL vl, LONG yr, BOOL vr) {
    POINT points[4];
    const int n = line.GetLinePath(yl, vl, yr, vr, points);
    std::vector<std::pair<LONG, LONG>> out;
    for (int i = 0; i < n; ++i) out.emplace_back(points[i].x, points[i].y);
    return out;
}

TEST(ListBoxPairLine, AreaAnchorsAndElbowPath) {
    CListBoxPairLine line(0, 1, RGB(0, 0, 255), RGB(255, 255, 255));
    // Left list at x 10..110, y 20..220; right list at x 141..241, y 30..250.
    const RECT left = {10, 20, 110, 220};
    const RECT right = {141, 30, 241, 250};
    // Sideways the area is the gap between the facing edges, 110 to 141. Vertically it covers both
    // lists, from the smaller top, 20, to the larger bottom, 250.
    line.SetLineArea(left, right);
    const RECT& area = line.GetLineArea();
    EXPECT_EQ(area.left, 110);
    EXPECT_EQ(area.right, 141);
    EXPECT_EQ(area.top, 20);
    EXPECT_EQ(area.bottom, 250);

    struct Anchor {
        const char* what;
        RECT item;
        LONG y;
        BOOL visible;
    };
    // Item rectangles count from the list's own top, so each expected y adds 20. The middle
    // decides visibility: -30 + 7 gives -23, which lies above the list and is held at 20, while
    // 210 + 7 gives 237 and is held at 220. A middle exactly on either edge still counts as
    // visible.
    const Anchor anchors[] = {
        {"first row", {0, 0, 100, 15}, 20 + 7, TRUE},        // 15 / 2 rounds toward zero
        {"a middle row", {0, 45, 100, 60}, 20 + 52, TRUE},
        {"scrolled above the top", {0, -30, 100, -15}, 20, FALSE},
        {"middle exactly at the top", {0, -8, 100, 8}, 20, TRUE},
        {"below the bottom", {0, 210, 100, 225}, 220, FALSE},
        {"middle exactly at the bottom", {0, 195, 100, 205}, 220, TRUE},
    };
    for (const Anchor& a : anchors) {
        // Both outputs start at values that no case expects, so a result left unwritten fails the
        // test.
        LONG y = -1;
        BOOL visible = -1;
        CListBoxPairLine::AnchorFromItem(left, a.item, &y, &visible);
        EXPECT_EQ(y, a.y) << a.what;
        EXPECT_EQ(visible, a.visible) << a.what;
    }

    using P = std::vector<std::pair<LONG, LONG>>;
    // The vertical stroke stands halfway across the gap: 31 / 2 is 15, so x is 125.
    const LONG mid = 110 + 31 / 2;
    EXPECT_EQ(Path(line, 27, TRUE, 90, TRUE), (P{{110, 27}, {mid, 27}, {mid, 90}, {141, 90}}));
    // An anchor held at the list's edge gets no horizontal stroke to that list.
    EXPECT_EQ(Path(line, 20, FALSE, 90, TRUE), (P{{mid, 20}, {mid, 90}, {141, 90}}));
    EXPECT_EQ(Path(line, 27, TRUE, 250, FALSE), (P{{110, 27}, {mid, 27}, {mid, 250}}));
    // With both anchors out of view there is no horizontal stroke left for the vertical one to
    // join, so the path is empty.
    EXPECT_EQ(Path(line, 20, FALSE, 250, FALSE), P{});
}

TEST(ListBoxPairLine, ChoosesTheFirstSelectedItemAtOrBelowTheTop) {
    const RECT scrolledAway[] = {{0, -45, 10, -30}, {0, -15, 10, 0}};
    const RECT mixed[] = {{0, -45, 10, -30}, {0, 0, 10, 15}, {0, 30, 10, 45}};
    const RECT allShown[] = {{0, 15, 10, 30}, {0, 60, 10, 75}};
    // The result is an index into the array of rectangles, not an item number in the list. Here
    // the tops are -45 and -15, neither reaches 0, and the last index is taken.
    EXPECT_EQ(CListBoxPairLine::ChooseSelectedItem(scrolledAway, 2), 1);  // none at or below: the last
    // A top of exactly 0 counts as shown, so index 1 wins over the later item at 30.
    EXPECT_EQ(CListBoxPairLine::ChooseSelectedItem(mixed, 3), 1);
    EXPECT_EQ(CListBoxPairLine::ChooseSelectedItem(allShown, 2), 0);
    // A count of 0 means nothing is selected, which is reported as -1 without an index to use.
    EXPECT_EQ(CListBoxPairLine::ChooseSelectedItem(allShown, 0), -1);
}

}  // namespace

namespace {

LRESULT CALLBACK PairParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// A parent with two list boxes of 20 entries: the left one at x 10..110, the right one (multiple
// selection) at x 150..250, both from y 10 to 110.
class PairLineWindows : public ::testing::Test {
protected:
    void SetUp() override {
        // The static runs the registration once per process, since registering the same class name
        // twice fails. Later tests check the remembered result.
        static bool registered = [] {
            WNDCLASSEXW wc = {};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = PairParentProc;
            wc.lpszClassName = u"Talvo.Test.PairLine";
            return RegisterClassExW(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        parent = CreateWindowExW(0, u"Talvo.Test.PairLine", u"", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr,
                                 nullptr, nullptr);
        // LBS_NOINTEGRALHEIGHT keeps the list exactly 100 high. Without it the control may shrink
        // to whole rows and the bottom edge would move.
        left = CreateWindowExW(0, u"LISTBOX", u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT,
                               10, 10, 100, 100, parent, nullptr, nullptr, nullptr);
        // LB_SETSEL works only on a list with multiple selection, hence LBS_EXTENDEDSEL on this
        // side.
        right = CreateWindowExW(0, u"LISTBOX", u"",
                                WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOTIFY | LBS_EXTENDEDSEL | LBS_NOINTEGRALHEIGHT, 150,
                                10, 100, 100, parent, nullptr, nullptr, nullptr);
        ASSERT_TRUE(parent && left && right);
        for (HWND list : {left, right})
            for (int i = 0; i < 20; ++i) SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"entry"));
        // The row height depends on the font, so it is asked for and the expected positions are
        // worked out from it.
        itemHeight = static_cast<LONG>(SendMessageW(left, LB_GETITEMHEIGHT, 0, 0));
        ASSERT_GT(itemHeight, 0);
    }
    void TearDown() override {
        // Destroying the parent takes its child lists along. The loop then empties the queue, so
        // no leftover message reaches the next test.
        DestroyWindow(parent);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    // Draws the line on white and reads the pixels back.
    std::vector<COLORREF> DrawAndRead(const CListBoxPairLine& line, const std::vector<POINT>& at) {
        HDC screen = GetDC(nullptr);
        HDC dc = CreateCompatibleDC(screen);
        HBITMAP bitmap = CreateCompatibleBitmap(screen, 300, 200);  // in colour, as the screen is
        ReleaseDC(nullptr, screen);
        HGDIOBJ old = SelectObject(dc, bitmap);
        RECT all = {0, 0, 300, 200};
        HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
        FillRect(dc, &all, white);
        DeleteObject(white);
        line.Draw(dc, left, right);
        std::vector<COLORREF> out;
        for (const POINT& p : at) out.push_back(GetPixel(dc, p.x, p.y));
        // A bitmap must be selected out of its device context before it can be deleted.
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
        return out;
    }
    HWND parent = nullptr, left = nullptr, right = nullptr;
    LONG itemHeight = 0;
};

const COLORREF kRed = RGB(255, 0, 0);
const COLORREF kWhite = RGB(255, 255, 255);

}  // namespace

TEST_F(PairLineWindows, AnchorsFollowSelectionsAndTheLineIsDrawn) {
    CListBoxPairLine line(PS_SOLID, 1, kRed, kWhite);
    ASSERT_TRUE(line.Attach(parent, left, right));
    // The parent carries the pointer to the line object as a window property, which shows whether
    // a line is attached.
    EXPECT_EQ(GetPropW(parent, u"CListBoxPairLine_this_ptr"), reinterpret_cast<HANDLE>(&line));
    LONG y = 0;
    BOOL visible = FALSE;
    EXPECT_FALSE(line.GetAnchor(left, &y, &visible));  // nothing selected yet
    SendMessageW(left, LB_SETCURSEL, 2, 0);
    SendMessageW(right, LB_SETSEL, TRUE, 4);
    SendMessageW(right, LB_SETSEL, TRUE, 6);
    ASSERT_TRUE(line.GetAnchor(left, &y, &visible));
    // List top, two full rows, then half a row. With rows 16 high that would be 10 + 32 + 8 = 50.
    const LONG yLeft = 10 + 2 * itemHeight + itemHeight / 2;
    EXPECT_EQ(y, yLeft);
    EXPECT_TRUE(visible);
    ASSERT_TRUE(line.GetAnchor(right, &y, &visible));
    const LONG yRight = 10 + 4 * itemHeight + itemHeight / 2;  // the first selected at or below the top
    EXPECT_EQ(y, yRight);

    // The elbow: along the left anchor to the middle (x 130), down, along the right anchor.
    auto pixels = DrawAndRead(line, {{112, yLeft}, {130, (yLeft + yRight) / 2}, {148, yRight}, {140, yLeft}});
    // The fourth probe lies at the left anchor's height but beyond the elbow at x 130, so it must
    // stay white.
    EXPECT_EQ(pixels, (std::vector<COLORREF>{kRed, kRed, kRed, kWhite}));

    // Scrolled away above the top: held at the list's top, without its horizontal stroke.
    SendMessageW(left, LB_SETTOPINDEX, 8, 0);
    ASSERT_TRUE(line.GetAnchor(left, &y, &visible));
    EXPECT_EQ(y, 10);
    EXPECT_FALSE(visible);
    pixels = DrawAndRead(line, {{112, 10}, {130, 12}, {148, yRight}});
    // The probe at x 112 is now white because the left stroke is dropped, while the vertical one
    // still starts at the list's top.
    EXPECT_EQ(pixels, (std::vector<COLORREF>{kWhite, kRed, kRed}));
}

TEST_F(PairLineWindows, ScrollingRepaintsTheLineAndDestroyingDetaches) {
    CListBoxPairLine line(PS_SOLID, 1, kRed, kWhite);
    ASSERT_TRUE(line.Attach(parent, left, right));
    // Clears what is already waiting to be painted, so the update rectangle read below comes from
    // the scroll alone.
    ValidateRect(parent, nullptr);
    SendMessageW(right, WM_VSCROLL, SB_LINEDOWN, 0);
    RECT update;
    ASSERT_TRUE(GetUpdateRect(parent, &update, FALSE));
    // The rectangle may be larger than the gap, but it has to cover x 110 to 150.
    EXPECT_LE(update.left, 110);
    EXPECT_GE(update.right, 150);
    EXPECT_EQ(SendMessageW(right, LB_GETTOPINDEX, 0, 0), 1);  // the list still scrolled itself
    // Losing one of the two lists is enough to remove the property from the parent.
    DestroyWindow(left);
    EXPECT_EQ(GetPropW(parent, u"CListBoxPairLine_this_ptr"), nullptr);
}

TEST_F(PairLineWindows, ReportViewsAnchorOnTheirSelection) {
    // Registers the list view class, which must exist before the window is created.
    InitCommonControls();
    HWND view = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SHOWSELALWAYS, 150, 10,
                                100, 100, parent, nullptr, nullptr, nullptr);
    ASSERT_NE(view, nullptr);
    LVCOLUMNW column = {};
    column.mask = LVCF_WIDTH;
    column.cx = 90;
    SendMessageW(view, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    for (int i = 0; i < 5; ++i) {
        LVITEMW item = {};
        item.mask = LVIF_TEXT;
        item.iItem = i;
        item.pszText = const_cast<LPWSTR>(u"drum");
        SendMessageW(view, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    CListBoxPairLine line(PS_SOLID, 1, kRed, kWhite);
    LONG y = 0;
    BOOL visible = FALSE;
    EXPECT_FALSE(line.GetAnchor(view, &y, &visible));  // nothing selected
    LVITEMW state = {};
    state.stateMask = LVIS_SELECTED;
    state.state = LVIS_SELECTED;
    SendMessageW(view, LVM_SETITEMSTATE, 3, reinterpret_cast<LPARAM>(&state));
    // LVM_GETITEMRECT reads from the left field which part of the item is wanted, so it is filled
    // before the call.
    RECT item = {LVIR_BOUNDS, 0, 0, 0};
    SendMessageW(view, LVM_GETITEMRECT, 3, reinterpret_cast<LPARAM>(&item));
    ASSERT_TRUE(line.GetAnchor(view, &y, &visible));
    EXPECT_EQ(y, 10 + item.top + (item.bottom - item.top) / 2);
    EXPECT_TRUE(visible);

    // Any other view than report view has no anchor.
    SetWindowLongW(view, GWL_STYLE, (GetWindowLongW(view, GWL_STYLE) & ~LVS_TYPEMASK) | LVS_ICON);
    EXPECT_FALSE(line.GetAnchor(view, &y, &visible));
}
