/*
 * Exercises the list box through LB messages and simulated clicks and keys, sent to a control
 * inside a plain parent panel. Results are read back from three sides: the control's own answers,
 * the WM_COMMAND codes logged for the parent, and the pixels and text that were painted. Input
 * goes into a queue, so the helpers pump messages before a test looks at the outcome. Tests that
 * depend on row height ask the control for it instead of assuming a font.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/gdi/Surface.h"
#include "platform/user/Controls.h"
#include "tests/platform/user/WindowFixture.h"
#include "tests/support/DisplayLogs.h"

using namespace talvotest;

namespace {

class ControlListBoxTest : public WindowFixture {
protected:
    // The log is cleared after the pump, so messages from creating and showing the panel don't
    // count in a test.
    void SetUp() override {
        WindowFixture::SetUp();
        parent = make(kPlainClass, u"Panel", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 400, 300);
        pump();
        clearLog();
    }
    // Items go in by LB_ADDSTRING, so LBS_SORT in the style decides their order. The border takes
    // one pixel on each side, which leaves a box of height 60 with 58 for rows. Notifications need
    // LBS_NOTIFY from the caller.
    HWND list(DWORD style, std::initializer_list<const char16_t*> items, int h = 100) {
        HWND l = make(u"LISTBOX", u"", WS_CHILD | WS_VISIBLE | WS_BORDER | style, 10, 10, 150, h, parent, 4);
        for (auto* s : items) SendMessageW(l, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
        return l;
    }
    std::u16string textOf(HWND l, int i) {
        WCHAR buffer[64] = {};
        // LB_GETTEXT takes no buffer size, so the length is checked first: 63 characters and the
        // terminator just fit, and anything longer yields "?".
        if (SendMessageW(l, LB_GETTEXTLEN, i, 0) >= 64) return u"?";
        SendMessageW(l, LB_GETTEXT, i, reinterpret_cast<LPARAM>(buffer));
        return buffer;
    }
    // The item's rectangle is in the list's client coordinates while the display takes screen
    // ones, hence the conversion. The point is 5 pixels in from the left and halfway down the row.
    // The index must be of a row in view, or the click lands outside the list.
    void clickItem(HWND l, int index, bool dbl = false) {
        RECT rc;
        SendMessageW(l, LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&rc));
        POINT pt = {rc.left + 5, (rc.top + rc.bottom) / 2};
        ClientToScreen(l, &pt);
        if (dbl) DisplayDoubleClick(MouseButton::Left, pt.x, pt.y);
        else DisplayClick(MouseButton::Left, pt.x, pt.y);
        pump();
    }
    // The modifier goes down before the key and up after it, so the list sees it held during the
    // keystroke.
    void key(UINT vk, UINT mod = 0) {
        if (mod) DisplayKeyDown(mod);
        DisplayKeyDown(vk);
        DisplayKeyUp(vk);
        if (mod) DisplayKeyUp(mod);
        pump();
    }
    // The high word of a WM_COMMAND's wParam is the notification code. The order is that of
    // arrival, which tests compare as a whole.
    std::vector<int> codes() {
        std::vector<int> out;
        for (const Seen& s : only(WM_COMMAND, parent)) out.push_back(HIWORD(s.wParam));
        return out;
    }
    HWND parent = nullptr;
};

// Sorting ignores case: Alpha, bravo, charlie, delta. The indexes below depend on the steps before
// them, as "zulu" put in at 1 shifts the later items up by one until it is deleted.
TEST_F(ControlListBoxTest, SortedStringsAndLookups) {
    HWND l = list(LBS_SORT, {u"delta", u"Alpha", u"charlie", u"bravo"});
    ASSERT_EQ(SendMessageW(l, LB_GETCOUNT, 0, 0), 4);
    EXPECT_EQ(textOf(l, 0), u"Alpha");
    EXPECT_EQ(textOf(l, 3), u"delta");
    EXPECT_EQ(SendMessageW(l, LB_INSERTSTRING, 1, reinterpret_cast<LPARAM>(u"zulu")), 1);  // inserting ignores order
    // A start of -1 searches from the first item. LB_FINDSTRING matches a prefix in any case, so
    // "CH" finds "charlie" at 3, whereas the exact search below needs the whole string.
    EXPECT_EQ(SendMessageW(l, LB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"CH")), 3);
    EXPECT_EQ(SendMessageW(l, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"ch")), LB_ERR);
    EXPECT_EQ(SendMessageW(l, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"BRAVO")), 2);
    // The search starts after the given item and wraps around.
    EXPECT_EQ(SendMessageW(l, LB_FINDSTRING, 3, reinterpret_cast<LPARAM>(u"a")), 0);
    EXPECT_EQ(SendMessageW(l, LB_SETITEMDATA, 2, 77), 1);
    EXPECT_EQ(SendMessageW(l, LB_GETITEMDATA, 2, 0), 77);
    EXPECT_EQ(SendMessageW(l, LB_GETTEXTLEN, 9, 0), LB_ERR);
    // The answer is the number of items left. With four left, index 4 is already out of range for
    // the next call.
    EXPECT_EQ(SendMessageW(l, LB_DELETESTRING, 1, 0), 4);
    EXPECT_EQ(SendMessageW(l, LB_DELETESTRING, 4, 0), LB_ERR);
    EXPECT_EQ(SendMessageW(l, LB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"d")), 3);
    EXPECT_EQ(SendMessageW(l, LB_GETCURSEL, 0, 0), 3);
    SendMessageW(l, LB_RESETCONTENT, 0, 0);
    EXPECT_EQ(SendMessageW(l, LB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(SendMessageW(l, LB_GETCURSEL, 0, 0), LB_ERR);
}

// The final list of codes covers the whole run of input, so adding or removing a step here changes
// it.
TEST_F(ControlListBoxTest, SingleSelectionByMouseAndKeys) {
    HWND l = list(LBS_NOTIFY, {u"one", u"two", u"three", u"four"});
    EXPECT_EQ(SendMessageW(l, LB_GETCURSEL, 0, 0), LB_ERR);
    clickItem(l, 2);
    EXPECT_EQ(SendMessageW(l, LB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(GetFocus(), l);
    key(VK_DOWN);
    EXPECT_EQ(SendMessageW(l, LB_GETCURSEL, 0, 0), 3);
    key(VK_DOWN);  // already at the end: no change, no notification
    key(VK_HOME);
    EXPECT_EQ(SendMessageW(l, LB_GETCURSEL, 0, 0), 0);
    // A typed letter selects the next item that starts with it: from "one", the letter t reaches
    // "two" at 1.
    DisplayChar(u't');
    pump();
    EXPECT_EQ(SendMessageW(l, LB_GETCURSEL, 0, 0), 1);
    clickItem(l, 1, true);
    // The focus comes with the first click. The four selection changes are the click, the first
    // Down, Home and the typed letter; the double click hits the item already selected and adds
    // LBN_DBLCLK alone.
    EXPECT_EQ(codes(), (std::vector<int>{LBN_SETFOCUS, LBN_SELCHANGE, LBN_SELCHANGE, LBN_SELCHANGE, LBN_SELCHANGE,
                                         LBN_DBLCLK}));
    // Setting the selection by message tells nobody.
    clearLog();
    EXPECT_EQ(SendMessageW(l, LB_SETCURSEL, 3, 0), 3);
    EXPECT_EQ(SendMessageW(l, LB_GETSEL, 3, 0), 1);
    // The count is for multiple-selection lists, so a single-selection one answers LB_ERR.
    EXPECT_EQ(SendMessageW(l, LB_GETSELCOUNT, 0, 0), LB_ERR);
    EXPECT_TRUE(codes().empty());
}

TEST_F(ControlListBoxTest, MultipleAndExtendedSelection) {
    // With LBS_MULTIPLESEL each click toggles its item: 0 on, 2 on, 0 off, which leaves item 2.
    HWND m = list(LBS_MULTIPLESEL, {u"a", u"b", u"c", u"d"});
    clickItem(m, 0);
    clickItem(m, 2);
    clickItem(m, 0);
    INT items[4] = {};
    ASSERT_EQ(SendMessageW(m, LB_GETSELCOUNT, 0, 0), 1);
    EXPECT_EQ(SendMessageW(m, LB_GETSELITEMS, 4, reinterpret_cast<LPARAM>(items)), 1);
    EXPECT_EQ(items[0], 2);
    // LB_SETCURSEL is for single selection and is refused here; LB_SETSEL with index -1 reaches
    // all the items instead.
    EXPECT_EQ(SendMessageW(m, LB_SETCURSEL, 1, 0), LB_ERR);
    SendMessageW(m, LB_SETSEL, TRUE, -1);
    EXPECT_EQ(SendMessageW(m, LB_GETSELCOUNT, 0, 0), 4);

    HWND x = make(u"LISTBOX", u"", WS_CHILD | WS_VISIBLE | LBS_EXTENDEDSEL, 200, 10, 150, 100, parent, 5);
    for (auto* s : {u"a", u"b", u"c", u"d", u"e"}) SendMessageW(x, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    // The click sets the anchor at 1. Each Shift+Down moves the caret and selects from the anchor
    // to it, so two of them select 1 to 3.
    clickItem(x, 1);
    key(VK_DOWN, VK_SHIFT);
    key(VK_DOWN, VK_SHIFT);
    EXPECT_EQ(SendMessageW(x, LB_GETSELCOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessageW(x, LB_GETANCHORINDEX, 0, 0), 1);
    EXPECT_EQ(SendMessageW(x, LB_GETCARETINDEX, 0, 0), 3);
    clickItem(x, 0);  // a plain click starts again
    EXPECT_EQ(SendMessageW(x, LB_GETSELCOUNT, 0, 0), 1);
    EXPECT_EQ(SendMessageW(x, LB_GETSEL, 0, 0), 1);
}

TEST_F(ControlListBoxTest, ScrollsToKeepTheSelectionInView) {
    HWND l = list(WS_VSCROLL, {}, 60);
    for (int i = 0; i < 20; ++i) {
        std::u16string s = u"item " + std::u16string(1, static_cast<char16_t>(u'A' + i));
        SendMessageW(l, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str()));
    }
    int h = static_cast<int>(SendMessageW(l, LB_GETITEMHEIGHT, 0, 0));
    ASSERT_GT(h, 0);
    SendMessageW(l, LB_SETCURSEL, 15, 0);
    // The top row must lie at or above the selected one, and above 10 shows that the list scrolled
    // no further than needed to bring row 15 into view.
    int top = static_cast<int>(SendMessageW(l, LB_GETTOPINDEX, 0, 0));
    EXPECT_GT(top, 10);
    EXPECT_LE(top, 15);
    EXPECT_EQ(GetScrollPos(l, SB_VERT), top);
    SCROLLINFO si = {sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(l, SB_VERT, &si));
    // The range counts rows, not pixels: 20 rows run from 0 to 19.
    EXPECT_EQ(si.nMax, 19);
    SendMessageW(l, WM_VSCROLL, SB_TOP, 0);
    EXPECT_EQ(SendMessageW(l, LB_GETTOPINDEX, 0, 0), 0);
    RECT rc;
    // Item rectangles are relative to the scrolled view, so row 2 is at 2 * h because the list was
    // just scrolled to the top.
    SendMessageW(l, LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&rc));
    EXPECT_EQ(rc.top, 2 * h);
    LRESULT hit = SendMessageW(l, LB_ITEMFROMPOINT, 0, MAKELPARAM(5, 2 * h + 1));
    EXPECT_EQ(LOWORD(hit), 2);
    // A high word of 0 means the point lies inside the client area.
    EXPECT_EQ(HIWORD(hit), 0);
    EXPECT_EQ(SendMessageW(l, LB_SETTOPINDEX, 30, 0), LB_ERR);
}

TEST_F(ControlListBoxTest, TheScrollBarShowsOnlyWhileRowsAreOutOfSight) {
    // A throwaway list without a scroll bar gives the row height and the number of whole rows that
    // fit. With rows of 13 pixels, for example, 58 / 13 gives 4. The cases then test that number
    // and one more, the exact edge where the bar appears.
    HWND probe = list(0, {u"x"}, 60);
    const int h = static_cast<int>(SendMessageW(probe, LB_GETITEMHEIGHT, 0, 0));
    ASSERT_GT(h, 0);
    RECT inside;
    GetClientRect(probe, &inside);
    const int fit = inside.bottom / h;  // rows a box of 60 holds inside its border
    ASSERT_GT(fit, 1);
    DestroyWindow(probe);
    struct Case {
        DWORD style;
        int rows;
        bool bar;
    } cases[] = {
        {WS_VSCROLL, 0, false},
        {WS_VSCROLL, fit, false},
        {WS_VSCROLL, fit + 1, true},
        {WS_VSCROLL | LBS_DISABLENOSCROLL, 1, true},  // kept, for a list that wants its width steady
        {0, fit + 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.style << std::dec << ", " << c.rows << " rows");
        HWND l = list(c.style, {}, 60);
        for (int i = 0; i < c.rows; ++i) SendMessageW(l, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"row"));
        RECT client, window;
        GetClientRect(l, &client);
        GetWindowRect(l, &window);
        // The control sets and clears WS_VSCROLL in its own style as the bar comes and goes, so
        // the style tells whether it is shown now and not just whether it was asked for.
        const bool shown = (GetWindowLongW(l, GWL_STYLE) & WS_VSCROLL) != 0;
        EXPECT_EQ(shown, c.bar);
        // The bar takes its width from the rows, or gives it back to them.
        EXPECT_EQ(window.right - window.left - 2 - client.right, c.bar ? GetSystemMetrics(SM_CXVSCROLL) : 0);
        if (c.rows > 0) {
            RECT row;
            SendMessageW(l, LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row));
            EXPECT_EQ(row.right, client.right);
        }
        // Emptied again, a list that grew a bar loses it.
        SendMessageW(l, LB_RESETCONTENT, 0, 0);
        EXPECT_EQ((GetWindowLongW(l, GWL_STYLE) & WS_VSCROLL) != 0, (c.style & LBS_DISABLENOSCROLL) != 0);
        DestroyWindow(l);
    }
}

// Filled with its redraw held, a list sets its scroll bar once when redraw comes back: the bar,
// its range and position then are those of the rows it ends with, and the rows are painted.
TEST_F(ControlListBoxTest, RowsFilledWithRedrawHeldSetTheScrollBarWhenItComesBack) {
    HWND probe = list(0, {u"x"}, 60);
    const int h = static_cast<int>(SendMessageW(probe, LB_GETITEMHEIGHT, 0, 0));
    ASSERT_GT(h, 0);
    RECT inside;
    GetClientRect(probe, &inside);
    const int fit = inside.bottom / h;
    ASSERT_GT(fit, 1);
    DestroyWindow(probe);
    struct Case {
        int before, after, top;
        bool bar;
    } cases[] = {
        {0, 200, 150, true},       // a long list filled from nothing, scrolled down while held
        {200, fit, 0, false},      // emptied and filled short: the bar goes
        {fit + 3, fit + 3, 2, true},  // refilled alike, its place kept
    };
    // Each round fills the list with "old" rows, holds redraw, refills and scrolls it, and checks
    // after redraw is back. The new rows have other texts than the old ones, so what was painted
    // before can't pass for the new content.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << " to " << c.after << " rows");
        HWND l = list(WS_VSCROLL, {}, 60);
        for (int i = 0; i < c.before; ++i) SendMessageW(l, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"old"));
        pump();
        SendMessageW(l, WM_SETREDRAW, FALSE, 0);
        SendMessageW(l, LB_RESETCONTENT, 0, 0);
        for (int i = 0; i < c.after; ++i) {
            // The two letters make each row's text unique: row 150 is "row Uf", since 150 % 26 is
            // 20 and 150 / 26 is 5.
            const std::u16string row = u"row " + std::u16string(1, char16_t(u'A' + i % 26)) + std::u16string(1, char16_t(u'a' + i / 26));
            SendMessageW(l, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row.c_str()));
        }
        // Sent while redraw is still held, so the position must be kept until the bar is set up.
        SendMessageW(l, LB_SETTOPINDEX, c.top, 0);
        SendMessageW(l, WM_SETREDRAW, TRUE, 0);
        pump();
        EXPECT_EQ((GetWindowLongW(l, GWL_STYLE) & WS_VSCROLL) != 0, c.bar);
        EXPECT_EQ(SendMessageW(l, LB_GETTOPINDEX, 0, 0), c.top);
        if (c.bar) {
            SCROLLINFO si = {sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
            ASSERT_TRUE(GetScrollInfo(l, SB_VERT, &si));
            EXPECT_EQ(si.nMax, c.after - 1);
            EXPECT_EQ(si.nPos, c.top);
            RECT client;
            GetClientRect(l, &client);
            // The page is the number of whole rows in view, in the same unit as the range and
            // position.
            EXPECT_EQ(int(si.nPage), client.bottom / h);
        }
        // The top row as filled is on the screen.
        const std::u16string topRow = u"row " + std::u16string(1, char16_t(u'A' + c.top % 26)) + std::u16string(1, char16_t(u'a' + c.top / 26));
        EXPECT_TRUE(DisplayTextLog(l)->contains(topRow));
        DestroyWindow(l);
    }
}

TEST_F(ControlListBoxTest, OwnerDrawFixedMeasuresAndDraws) {
    std::vector<DRAWITEMSTRUCT> draws;
    std::vector<ULONG_PTR> deleted;
    // Installed before the list is created, because a fixed-height owner-drawn list asks its
    // parent for the row height during creation. The structures are copied, as the pointers hold
    // good just for the length of the message.
    hook() = [&](HWND, UINT m, WPARAM, LPARAM lp, bool* handled) -> LRESULT {
        if (m == WM_MEASUREITEM) {
            reinterpret_cast<MEASUREITEMSTRUCT*>(lp)->itemHeight = 20;
            *handled = true;
            return TRUE;
        }
        if (m == WM_DRAWITEM) draws.push_back(*reinterpret_cast<DRAWITEMSTRUCT*>(lp));
        if (m == WM_DELETEITEM) deleted.push_back(reinterpret_cast<DELETEITEMSTRUCT*>(lp)->itemData);
        return 0;
    };
    HWND l = make(u"LISTBOX", u"", WS_CHILD | WS_VISIBLE | LBS_OWNERDRAWFIXED, 10, 10, 150, 100, parent, 6);
    EXPECT_EQ(SendMessageW(l, LB_GETITEMHEIGHT, 0, 0), 20);
    // Without LBS_HASSTRINGS the list stores the lParam itself as the item's data, so 1001 and
    // 1002 are values and not pointers to text.
    SendMessageW(l, LB_ADDSTRING, 0, 1001);
    SendMessageW(l, LB_ADDSTRING, 0, 1002);
    SendMessageW(l, LB_SETCURSEL, 1, 0);
    pump();
    ASSERT_GE(draws.size(), 2u);
    // This refers into draws, so it has to be read before anything causes another WM_DRAWITEM,
    // which could reallocate the vector.
    const DRAWITEMSTRUCT& last = draws.back();
    EXPECT_EQ(last.CtlType, static_cast<UINT>(ODT_LISTBOX));
    EXPECT_EQ(last.itemID, 1u);
    EXPECT_EQ(last.itemData, 1002u);
    EXPECT_TRUE(last.itemState & ODS_SELECTED);
    EXPECT_EQ(last.rcItem.top, 20);
    SendMessageW(l, LB_DELETESTRING, 0, 0);
    // Deleting item 0 must hand its data back to the owner, which is where an owner would free it.
    EXPECT_EQ(deleted, std::vector<ULONG_PTR>{1001});
    // The hook refers to this test's local vectors and must be gone before they are, since
    // destroying the list can still send WM_DELETEITEM for the item left.
    hook() = nullptr;
}

TEST_F(ControlListBoxTest, DrawsSelectedItemHighlighted) {
    HWND l = list(0, {u"first", u"second"});
    SendMessageW(l, LB_SETCURSEL, 1, 0);
    pump();
    int h = static_cast<int>(SendMessageW(l, LB_GETITEMHEIGHT, 0, 0));
    // Row 1 covers h to 2 * h, so this is its middle, at an x chosen to the right of the short
    // text.
    EXPECT_EQ(DisplayGetPixel(l, 120, h + h / 2), GetSysColor(COLOR_HIGHLIGHT));
    EXPECT_EQ(DisplayGetPixel(l, 120, h / 2), GetSysColor(COLOR_WINDOW));
    EXPECT_TRUE(DisplayTextLog(l)->contains(u"second"));
}

// Tab stops are in dialog units of the list's font: a quarter of its average character width.
TEST_F(ControlListBoxTest, TabStopsPlaceTheColumns) {
    HDC screen = GetDC(nullptr);
    HGDIOBJ old = SelectObject(screen, GetStockObject(DEFAULT_GUI_FONT));
    SIZE alphabet = {};
    GetTextExtentPoint32W(screen, u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &alphabet);
    SelectObject(screen, old);
    ReleaseDC(nullptr, screen);
    // The division is in whole numbers up to the 4.0. An alphabet 312 pixels wide gives 312 / 26 =
    // 12, then 13 / 2 = 6 for the average character and 1.5 pixels per unit, so a stop at 40 lies
    // 60 pixels in.
    double unit = ((alphabet.cx / 26 + 1) / 2) / 4.0;  // pixels per dialog unit
    ASSERT_GT(unit, 0);

    struct Case {
        std::vector<INT> stops;
        double b, c;  // expected x of the 2nd and 3rd columns from the text start, in dialog units
    };
    const Case cases[] = {
        {{40, 60}, 40, 60},
        {{24}, 24, 48},  // one stop repeats
        {{}, 32, 64},    // the default
    };
    for (const Case& k : cases) {
        HWND l = list(LBS_USETABSTOPS, {u"a\tbee\tcee"});
        // A count of 0 brings back the default stops, so the empty case is accepted too.
        EXPECT_EQ(SendMessageW(l, LB_SETTABSTOPS, k.stops.size(), reinterpret_cast<LPARAM>(k.stops.data())), TRUE);
        clearLog();
        // Cleared before the forced repaint, so the positions read below come from drawing with
        // the new stops.
        DisplayTextLog(l)->clear();
        InvalidateRect(l, nullptr, TRUE);
        UpdateWindow(l);
        pump();
        std::map<std::u16string, int> x;
        // Each column is expected as a text record of its own, keyed by its text.
        for (const GdiTextRecord& r : DisplayTextLog(l)->records) x[r.text] = r.origin.x;
        // Checked first because indexing the map with a missing text would insert a 0 and hide
        // that the column was not drawn.
        ASSERT_TRUE(x.count(u"a") && x.count(u"bee") && x.count(u"cee")) << DisplayTextLog(l)->joined().size();
        // One pixel of tolerance covers the rounding of fractional units to whole pixels.
        EXPECT_NEAR(x[u"bee"] - x[u"a"], k.b * unit, 1.0) << k.stops.size();
        EXPECT_NEAR(x[u"cee"] - x[u"a"], k.c * unit, 1.0) << k.stops.size();
        DestroyWindow(l);
    }

    // Refused: falling stops, or a list that does not use tab stops.
    HWND l = list(LBS_USETABSTOPS, {});
    INT falling[] = {40, 20};
    EXPECT_EQ(SendMessageW(l, LB_SETTABSTOPS, 2, reinterpret_cast<LPARAM>(falling)), FALSE);
    HWND plain = list(0, {});
    INT one[] = {40};
    EXPECT_EQ(SendMessageW(plain, LB_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(one)), FALSE);
}

}  // namespace
