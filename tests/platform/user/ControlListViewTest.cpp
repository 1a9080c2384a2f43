/*
 * Drives a list view control with window messages and simulated mouse and keyboard input, then
 * checks what it answers, what it tells its parent and what it paints. The fixture builds a filled
 * list inside the parent window `panel` and starts each test from an empty record of notices. A
 * test then acts on the list and reads `listNotices`, directly or through `of` and `listCodes`.
 * Setting `answer` makes the parent reply to notices, and the reply stays in force until it is
 * replaced, so the tests reset it before steps that need an unopposed list.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/user/CommCtrl.h"
#include "tests/platform/user/ListControlFixture.h"
#include "tests/support/DisplayLogs.h"

using namespace talvotest;

namespace {

// The helpers send the raw messages and hand back the control's own answers, so a test can check
// return values as well as effects. They check nothing themselves.
class ControlListViewTest : public ListControlFixture {
protected:
    // A report view with the columns Name (100), Size (60), Kind (80) and `rows` items "Item n"
    // with item data 1000 + n and sub-item texts "n KB" and "K".
    HWND list(DWORD style, int rows, DWORD ex = 0, int height = 200) {
        HWND l = make(WC_LISTVIEW, u"", WS_CHILD | WS_VISIBLE | style, 10, 10, 300, height, panel, 31);
        // A mask of 0 in wParam means that the whole extended style is replaced by `ex`, not just
        // some bits of it.
        SendMessageW(l, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, ex);
        column(l, 0, u"Name", 100);
        column(l, 1, u"Size", 60);
        column(l, 2, u"Kind", 80);
        for (int i = 0; i < rows; ++i) {
            std::u16string name = u"Item " + num(i);
            insert(l, i, name.c_str(), 1000 + i);
            setText(l, i, 1, (num(i) + u" KB").c_str());
            setText(l, i, 2, u"K");
        }
        // Pumping comes before clearing, so that notices from filling and first painting the list
        // are dropped too and don't turn up in a test's counts.
        pump();
        clearNotices();
        return l;
    }
    static std::u16string num(int n) {
        std::string s = std::to_string(n);
        // Copying char by char is enough to widen the text, because std::to_string yields only
        // ASCII digits and a minus sign.
        return std::u16string(s.begin(), s.end());
    }
    static int column(HWND l, int at, const char16_t* text, int width) {
        LVCOLUMN c = {};
        c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
        // The structure also serves for reading texts back, so its pointer is not const; inserting
        // only reads through it.
        c.pszText = const_cast<LPWSTR>(text);
        c.cx = width;
        c.fmt = LVCFMT_LEFT;
        return static_cast<int>(SendMessageW(l, LVM_INSERTCOLUMN, at, reinterpret_cast<LPARAM>(&c)));
    }
    // Answers the index the item really got, which can differ from `at`: past the end it is
    // appended, a sorted list picks its own place, and -1 means it was refused.
    static int insert(HWND l, int at, const char16_t* text, LPARAM param) {
        LVITEM item = {};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = at;
        item.pszText = const_cast<LPWSTR>(text);
        item.lParam = param;
        return static_cast<int>(SendMessageW(l, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item)));
    }
    static BOOL setText(HWND l, int i, int sub, const char16_t* text) {
        // This message takes the item index from wParam and needs only the sub-item and the text,
        // so no mask is set.
        LVITEM item = {};
        item.iSubItem = sub;
        item.pszText = const_cast<LPWSTR>(text);
        return static_cast<BOOL>(SendMessageW(l, LVM_SETITEMTEXT, i, reinterpret_cast<LPARAM>(&item)));
    }
    static std::u16string textOf(HWND l, int i, int sub = 0) {
        // The buffer starts zeroed, so a sub-item without a text reads as an empty string. Texts
        // of 64 or more characters would come back cut.
        WCHAR buffer[64] = {};
        LVITEM item = {};
        item.iSubItem = sub;
        item.pszText = buffer;
        item.cchTextMax = 64;
        SendMessageW(l, LVM_GETITEMTEXT, i, reinterpret_cast<LPARAM>(&item));
        return buffer;
    }
    static UINT stateOf(HWND l, int i) {
        // In a list with check boxes an otherwise plain item does not read as 0 here, since the
        // state image bits are part of the answer. Tests on such lists have to mask them out.
        return static_cast<UINT>(SendMessageW(l, LVM_GETITEMSTATE, i, LVIS_SELECTED | LVIS_FOCUSED | LVIS_STATEIMAGEMASK));
    }
    // `mask` names the bits to change and `state` gives their new values, so clearing a bit means
    // naming it in `mask` alone. An index of -1 reaches all the items.
    static BOOL setState(HWND l, int i, UINT state, UINT mask) {
        LVITEM item = {};
        item.state = state;
        item.stateMask = mask;
        return static_cast<BOOL>(SendMessageW(l, LVM_SETITEMSTATE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item)));
    }
    static RECT rectOf(HWND l, int i, int code = LVIR_BOUNDS) {
        RECT r = {};
        // The message reads the wanted part of the item from `left` before it fills the rectangle,
        // so this has to be set before sending.
        r.left = code;
        SendMessageW(l, LVM_GETITEMRECT, i, reinterpret_cast<LPARAM>(&r));
        return r;
    }
    static std::vector<int> selected(HWND l) {
        std::vector<int> out;
        // The search starts after the given index, so -1 lets item 0 be found. It ends when the
        // control answers -1, and the indexes come out in ascending order.
        for (int i = static_cast<int>(SendMessageW(l, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED)); i >= 0;
             i = static_cast<int>(SendMessageW(l, LVM_GETNEXTITEM, i, LVNI_SELECTED)))
            out.push_back(i);
        return out;
    }
    static int focused(HWND l) { return static_cast<int>(SendMessageW(l, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED)); }
    static POINT middle(RECT r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
    // A point on the label of an item's first column.
    static POINT onLabel(HWND l, int i) {
        // Measured from the label and not from the whole row, so that a check box or icon in front
        // of the text is not hit.
        RECT r = rectOf(l, i, LVIR_LABEL);
        return {r.left + 6, (r.top + r.bottom) / 2};
    }
    static int top(HWND l) { return static_cast<int>(SendMessageW(l, LVM_GETTOPINDEX, 0, 0)); }
};

TEST_F(ControlListViewTest, ColumnsItemsAndTexts) {
    HWND l = list(LVS_REPORT, 3);
    EXPECT_EQ(SendMessageW(l, LVM_GETITEMCOUNT, 0, 0), 3);
    EXPECT_EQ(textOf(l, 1), u"Item 1");
    EXPECT_EQ(textOf(l, 1, 1), u"1 KB");
    EXPECT_EQ(textOf(l, 2, 2), u"K");
    EXPECT_EQ(textOf(l, 0, 5), u"");  // a sub-item without a text
    EXPECT_EQ(insert(l, 99, u"Last", 7), 3);  // past the end: appended
    EXPECT_EQ(insert(l, 0, u"First", 8), 0);
    EXPECT_EQ(textOf(l, 1), u"Item 0");
    // LVM_INSERTITEM makes whole items only. A nonzero sub-item is refused with -1, and the count
    // stays as it was.
    LVITEM bad = {};
    bad.mask = LVIF_TEXT;
    bad.iSubItem = 1;
    EXPECT_EQ(SendMessageW(l, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&bad)), -1);
    // LVM_GETITEMTEXT answers the length copied, cut to the buffer.
    WCHAR small[4] = {};
    LVITEM get = {};
    get.pszText = small;
    // The size includes the terminating null, so 4 leaves room for three characters of "Item 0".
    get.cchTextMax = 4;
    EXPECT_EQ(SendMessageW(l, LVM_GETITEMTEXT, 1, reinterpret_cast<LPARAM>(&get)), 3);
    EXPECT_EQ(std::u16string(small), u"Ite");
    LVITEM item = {};
    item.mask = LVIF_PARAM;
    // After the two inserts the order is First, Item 0, Item 1, Item 2, Last. Index 4 is therefore
    // "Last" with data 7, and index 5 is the first one past the end.
    item.iItem = 4;
    ASSERT_TRUE(SendMessageW(l, LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item)));
    EXPECT_EQ(item.lParam, 7);
    item.iItem = 5;
    EXPECT_FALSE(SendMessageW(l, LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item)));
    EXPECT_TRUE(SendMessageW(l, LVM_DELETEITEM, 0, 0));
    EXPECT_FALSE(SendMessageW(l, LVM_DELETEITEM, 9, 0));
    EXPECT_EQ(textOf(l, 0), u"Item 0");
    // The header holds the columns, and a row is as wide as they are together.
    HWND h = reinterpret_cast<HWND>(SendMessageW(l, LVM_GETHEADER, 0, 0));
    ASSERT_TRUE(IsWindow(h));
    EXPECT_EQ(SendMessageW(h, HDM_GETITEMCOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessageW(l, LVM_GETCOLUMNWIDTH, 1, 0), 60);
    RECT row = rectOf(l, 0);
    // The columns add up to 100 + 60 + 80 = 240, less than the 300 of the control.
    EXPECT_EQ(row.right - row.left, 240);
    RECT hr;
    GetWindowRect(h, &hr);
    EXPECT_EQ(row.top, hr.bottom - hr.top);  // the first row starts under the header
    WCHAR name[16] = {};
    LVCOLUMN c = {};
    c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    c.pszText = name;
    c.cchTextMax = 16;
    ASSERT_TRUE(SendMessageW(l, LVM_GETCOLUMN, 2, reinterpret_cast<LPARAM>(&c)));
    EXPECT_EQ(std::u16string(name), u"Kind");
    EXPECT_EQ(c.cx, 80);
    EXPECT_EQ(c.iSubItem, 2);
    // Inserting and deleting tell the parent.
    EXPECT_EQ(of({LVN_INSERTITEM}).size(), 2u);
    // Only what succeeded is reported: "Last" and "First" make two inserts, while the refused
    // sub-item insert and the delete of index 9 leave no notice.
    EXPECT_EQ(of({LVN_DELETEITEM}).size(), 1u);
}

TEST_F(ControlListViewTest, StateChangesAreOfferedThenReported) {
    HWND l = list(LVS_REPORT, 4);
    ASSERT_TRUE(setState(l, 1, LVIS_SELECTED, LVIS_SELECTED));
    ASSERT_EQ(listCodes(), seq({LVN_ITEMCHANGING, LVN_ITEMCHANGED}));
    // This refers into the recorded notices, so it must not be read once they are cleared below.
    // Index 0 is the question, index 1 the report.
    const ListNotice& n = listNotices[1];
    EXPECT_EQ(n.item, 1);
    EXPECT_EQ(n.newState, static_cast<UINT>(LVIS_SELECTED));
    EXPECT_EQ(n.oldState, 0u);
    EXPECT_EQ(n.changed, static_cast<UINT>(LVIF_STATE));
    EXPECT_EQ(n.newParam, 1001);
    // Setting what is already there says nothing.
    clearNotices();
    setState(l, 1, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_TRUE(listNotices.empty());
    // A refusal keeps the old state.
    answer = [](NMHDR* h) -> LRESULT { return h->code == LVN_ITEMCHANGING; };
    // The parent's nonzero answer to LVN_ITEMCHANGING is the refusal; for other notices the lambda
    // returns 0.
    setState(l, 2, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(stateOf(l, 2), 0u);
    // Without this reset the selection of all items below would be refused as well.
    answer = nullptr;
    // -1 is every item; one item at most has the focus.
    setState(l, -1, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(selected(l), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(SendMessageW(l, LVM_GETSELECTEDCOUNT, 0, 0), 4);
    setState(l, 0, LVIS_FOCUSED, LVIS_FOCUSED);
    setState(l, 3, LVIS_FOCUSED, LVIS_FOCUSED);
    EXPECT_EQ(stateOf(l, 0) & LVIS_FOCUSED, 0u);
    EXPECT_EQ(focused(l), 3);
    // The start index itself is never a candidate: from 1 the next selected item is 2, and from 3,
    // the last one, nothing is left. LVNI_ABOVE searches upwards instead.
    EXPECT_EQ(SendMessageW(l, LVM_GETNEXTITEM, 1, LVNI_SELECTED), 2);
    EXPECT_EQ(SendMessageW(l, LVM_GETNEXTITEM, 3, LVNI_ALL), -1);
    EXPECT_EQ(SendMessageW(l, LVM_GETNEXTITEM, 2, LVNI_ABOVE), 1);
    // Changing the item itself is offered and reported too; its sub-items are not.
    clearNotices();
    LVITEM text = {};
    text.mask = LVIF_TEXT;
    text.iItem = 0;
    text.pszText = const_cast<LPWSTR>(u"Renamed");
    EXPECT_TRUE(SendMessageW(l, LVM_SETITEM, 0, reinterpret_cast<LPARAM>(&text)));
    // Custom draw notices are left out because they depend on when the list repaints, not on the
    // change itself.
    ASSERT_EQ(listCodes({NM_CUSTOMDRAW}), seq({LVN_ITEMCHANGING, LVN_ITEMCHANGED}));
    EXPECT_EQ(listNotices[1].changed, static_cast<UINT>(LVIF_TEXT));
    answer = [](NMHDR* h) -> LRESULT { return h->code == LVN_ITEMCHANGING; };
    text.pszText = const_cast<LPWSTR>(u"Refused");
    // The refusal also shows in the message's own answer, so a caller can tell that the text was
    // not taken.
    EXPECT_FALSE(SendMessageW(l, LVM_SETITEM, 0, reinterpret_cast<LPARAM>(&text)));
    EXPECT_EQ(textOf(l, 0), u"Renamed");
    answer = nullptr;
    clearNotices();
    setText(l, 0, 1, u"9 KB");
    EXPECT_TRUE(of({LVN_ITEMCHANGING, LVN_ITEMCHANGED}).empty());
    // A single-selection list keeps one.
    HWND single = list(LVS_REPORT | LVS_SINGLESEL, 3);
    setState(single, 0, LVIS_SELECTED, LVIS_SELECTED);
    setState(single, 2, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(selected(single), std::vector<int>{2});
}

TEST_F(ControlListViewTest, ClicksSelectAndReport) {
    HWND l = list(LVS_REPORT, 5);
    POINT p = onLabel(l, 2);
    click(l, p.x, p.y);
    EXPECT_EQ(GetFocus(), l);
    EXPECT_EQ(selected(l), std::vector<int>{2});
    EXPECT_EQ(focused(l), 2);
    auto clicks = of({NM_CLICK});
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].item, 2);
    EXPECT_EQ(clicks[0].sub, 0);
    EXPECT_EQ(clicks[0].pt.x, p.x);
    EXPECT_EQ(listCodes({NM_CUSTOMDRAW}).back(), static_cast<UINT>(NM_CLICK));  // after the state changes
    // Ctrl adds one, Shift takes the range from the mark.
    p = onLabel(l, 4);
    DisplayKeyDown(VK_CONTROL);
    click(l, p.x, p.y);
    DisplayKeyUp(VK_CONTROL);
    EXPECT_EQ(selected(l), (std::vector<int>{2, 4}));
    p = onLabel(l, 1);
    // The Ctrl click moved the mark to item 4, so the range runs from 4 back to 1. Had the mark
    // stayed on item 2, only 1 and 2 would be selected.
    DisplayKeyDown(VK_SHIFT);
    click(l, p.x, p.y);
    DisplayKeyUp(VK_SHIFT);
    EXPECT_EQ(selected(l), (std::vector<int>{1, 2, 3, 4}));
    // A plain click on one of several selected narrows the selection when the button comes up.
    p = onLabel(l, 3);
    // Press and release are sent apart here because the press may be the start of dragging the
    // whole group. All four items must still be selected until the button comes up without a drag.
    press(l, p.x, p.y);
    EXPECT_EQ(selected(l).size(), 4u);
    release(l, p.x, p.y);
    EXPECT_EQ(selected(l), std::vector<int>{3});
    // Below the last row: nothing is hit and the selection goes.
    clearNotices();
    // The point has to lie inside the 200 high list yet under its fifth row. Much taller rows
    // would reach it and turn this into a hit.
    click(l, 50, 180);
    EXPECT_TRUE(selected(l).empty());
    ASSERT_FALSE(of({NM_CLICK}).empty());
    EXPECT_EQ(of({NM_CLICK})[0].item, -1);
    // Double and right clicks.
    clearNotices();
    p = onLabel(l, 0);
    doubleClick(l, p.x, p.y);
    ASSERT_EQ(of({NM_DBLCLK}).size(), 1u);
    EXPECT_EQ(of({NM_DBLCLK})[0].item, 0);
    EXPECT_EQ(of({LVN_ITEMACTIVATE}).size(), 1u);
    clearNotices();
    p = onLabel(l, 1);
    rightClick(l, p.x, p.y);
    EXPECT_EQ(selected(l), std::vector<int>{1});
    ASSERT_EQ(of({NM_RCLICK}).size(), 1u);
    EXPECT_EQ(of({NM_RCLICK})[0].item, 1);
    EXPECT_EQ(only(WM_CONTEXTMENU, panel).size(), 1u);  // an unanswered right click asks for the menu
}

TEST_F(ControlListViewTest, FullRowSelectWidensWhatAClickHits) {
    struct Case {
        // The x values follow the columns: 30 lies in Name (0 to 100), 140 in Size (100 to 160),
        // and 280 beyond the last edge at 240. 6 falls on the check box in front of the label.
        DWORD ex;
        int x;
        int hit;
        UINT flags;
    } cases[] = {
        {0, 30, 1, LVHT_ONITEMLABEL},
        {0, 140, -1, LVHT_NOWHERE},  // the second column is not the item without full row select
        {LVS_EX_FULLROWSELECT, 140, 1, LVHT_ONITEMLABEL},
        {LVS_EX_FULLROWSELECT, 280, -1, LVHT_NOWHERE},  // past the last column
        {LVS_EX_CHECKBOXES, 6, 1, LVHT_ONITEMSTATEICON},
    };
    for (const Case& c : cases) {
        HWND l = list(LVS_REPORT, 3, c.ex);
        RECT r = rectOf(l, 1);
        LVHITTESTINFO info = {};
        info.pt = {c.x, (r.top + r.bottom) / 2};
        EXPECT_EQ(SendMessageW(l, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&info)), c.hit) << c.ex << " " << c.x;
        EXPECT_EQ(info.flags, c.flags) << c.ex << " " << c.x;
        // The sub-item is checked only for a hit beyond the first column. That is x = 140 with
        // full row select, which lies in column 1.
        if (c.hit >= 0 && c.x > 100) {
            EXPECT_EQ(info.iSubItem, 1);
        }
        // Each list is made at the same place with the same id, so the old one goes before the
        // next round.
        DestroyWindow(l);
    }
}

TEST_F(ControlListViewTest, DraggingAnItemReportsBeginDragInsteadOfAClick) {
    HWND l = list(LVS_REPORT, 4);
    POINT p = onLabel(l, 1);
    // The pointer moves far past the system's drag threshold, so the later release no longer
    // counts as a click. The press itself still selects the item.
    drag(l, p.x, p.y, p.x + 30, p.y + 40);
    auto drags = of({LVN_BEGINDRAG});
    ASSERT_EQ(drags.size(), 1u);
    EXPECT_EQ(drags[0].item, 1);
    EXPECT_EQ(drags[0].pt.x, p.x);  // where the press was
    EXPECT_EQ(drags[0].newParam, 1001);
    EXPECT_TRUE(of({NM_CLICK}).empty());
    EXPECT_EQ(selected(l), std::vector<int>{1});
    // A small wobble is still a click.
    clearNotices();
    p = onLabel(l, 2);
    // One pixel each way stays within the drag threshold.
    drag(l, p.x, p.y, p.x + 1, p.y + 1);
    EXPECT_TRUE(of({LVN_BEGINDRAG}).empty());
    EXPECT_EQ(of({NM_CLICK}).size(), 1u);
}

TEST_F(ControlListViewTest, KeysMoveTheSelectionAndScroll) {
    // Thirty rows cannot fit into a height of 150, which End, Home and Page Down need in order to
    // scroll. The check boxes are there for the Space step.
    HWND l = list(LVS_REPORT, 30, LVS_EX_CHECKBOXES, 150);
    SetFocus(l);
    // The arrow keys move from the focused item, so one has to be set first. The notices of this
    // setup are cleared so that LVN_KEYDOWN can be checked as the very first one.
    setState(l, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    clearNotices();
    key(VK_DOWN);
    EXPECT_EQ(listCodes().front(), static_cast<UINT>(LVN_KEYDOWN));
    EXPECT_EQ(listNotices.front().key, VK_DOWN);
    EXPECT_EQ(selected(l), std::vector<int>{1});
    EXPECT_EQ(focused(l), 1);
    // The plain Down left the mark on item 1, so two Shift steps stretch the range to 3 and take
    // the focus along.
    keyWith(VK_SHIFT, VK_DOWN);
    keyWith(VK_SHIFT, VK_DOWN);
    EXPECT_EQ(selected(l), (std::vector<int>{1, 2, 3}));
    keyWith(VK_CONTROL, VK_DOWN);  // the focus moves alone
    EXPECT_EQ(focused(l), 4);
    EXPECT_EQ(selected(l), (std::vector<int>{1, 2, 3}));
    // Space ticks the focused item's box.
    EXPECT_EQ(stateOf(l, 4) & LVIS_STATEIMAGEMASK, INDEXTOSTATEIMAGEMASK(1u));
    // State image 1 is the empty box and 2 the ticked one; 0 would mean that there is no box at
    // all.
    key(VK_SPACE);
    EXPECT_EQ(stateOf(l, 4) & LVIS_STATEIMAGEMASK, INDEXTOSTATEIMAGEMASK(2u));
    key(VK_END);
    EXPECT_EQ(selected(l), std::vector<int>{29});
    int page = static_cast<int>(SendMessageW(l, LVM_GETCOUNTPERPAGE, 0, 0));
    // With `page` whole rows in view, the last of 30 items is at the bottom when the top index is
    // 30 - page. A page of 6 gives 24, showing 24 to 29.
    EXPECT_EQ(top(l), 30 - page);  // the last item came into view at the bottom
    key(VK_HOME);
    EXPECT_EQ(top(l), 0);
    key(VK_NEXT);
    // The first Page Down from the top only goes to the last row fully in view, which is page - 1
    // when the top index is 0.
    EXPECT_EQ(focused(l), page - 1);
}

TEST_F(ControlListViewTest, ScrollingByMessagesBarsAndWheel) {
    HWND l = list(LVS_REPORT, 40, 0, 150);
    int page = static_cast<int>(SendMessageW(l, LVM_GETCOUNTPERPAGE, 0, 0));
    ASSERT_GT(page, 3);
    EXPECT_NE(GetWindowLongW(l, GWL_STYLE) & WS_VSCROLL, 0);  // more rows than room: a bar
    // The row height is measured because it depends on the font; the distances below are built
    // from it.
    int h = rectOf(l, 0).bottom - rectOf(l, 0).top;
    // A report view scrolls by whole rows, to the nearest.
    struct Case {
        // The cases run in order on the same list, each starting from the top index the one before
        // left. With rows 18 high, 10 pixels round up to a row (3 to 4) and 8 round down to none.
        // The two large distances stop at the ends, 0 and 40 - page.
        int dy;
        int top;
    } cases[] = {{3 * h, 3}, {h / 2 + 1, 4}, {h / 2 - 1, 4}, {-h, 3}, {-100 * h, 0}, {100 * h, 40 - page}};
    for (const Case& c : cases) {
        EXPECT_TRUE(SendMessageW(l, LVM_SCROLL, 0, c.dy));
        EXPECT_EQ(top(l), c.top) << c.dy;
    }
    // The last case left the list at its end, so item 2 lies above the view and comes in at the
    // top edge.
    EXPECT_TRUE(SendMessageW(l, LVM_ENSUREVISIBLE, 2, FALSE));
    EXPECT_EQ(top(l), 2);
    SendMessageW(l, LVM_ENSUREVISIBLE, 20, FALSE);
    // Item 20 lies below the view and comes in at the bottom edge. With a page of 6 the rows 15 to
    // 20 show, so the top index is 15.
    EXPECT_EQ(top(l), 20 - page + 1);
    RECT r = rectOf(l, 20);
    RECT rc;
    GetClientRect(l, &rc);
    EXPECT_LE(r.bottom, rc.bottom);
    SendMessageW(l, WM_VSCROLL, SB_LINEDOWN, 0);
    EXPECT_EQ(top(l), 20 - page + 2);
    SCROLLINFO si = {sizeof si, SIF_POS, 0, 0, 0, 0, 0};
    GetScrollInfo(l, SB_VERT, &si);
    // The bar's position counts rows, not pixels, so it can be compared with the top index
    // directly.
    EXPECT_EQ(si.nPos, top(l));
    SendMessageW(l, WM_VSCROLL, SB_TOP, 0);
    EXPECT_EQ(top(l), 0);
    SetFocus(l);
    POINT pt = screen(l, 50, 60);
    // A negative delta turns the wheel towards the user and scrolls down, here three rows for one
    // notch. The position is in screen coordinates, as the input enters at the display and not at
    // the window.
    DisplayMouseWheel(-WHEEL_DELTA, pt.x, pt.y);
    pump();
    EXPECT_EQ(top(l), 3);
    // The bar's down arrow scrolls a row.
    RECT wr;
    GetWindowRect(l, &wr);
    // The columns, 240 wide together, leave room for the vertical bar in 300, so no horizontal bar
    // takes up the corner and the point falls on the down arrow.
    DisplayClick(MouseButton::Left, wr.right - 6, wr.bottom - 6);
    pump();
    EXPECT_EQ(top(l), 4);
    // Hit testing follows the scroll.
    RECT first = rectOf(l, 4);
    LVHITTESTINFO info = {};
    info.pt = {20, (first.top + first.bottom) / 2};
    EXPECT_EQ(SendMessageW(l, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)), 4);
}

TEST_F(ControlListViewTest, HeaderClicksAndDragsReachTheParent) {
    HWND l = list(LVS_REPORT, 3);
    HWND h = reinterpret_cast<HWND>(SendMessageW(l, LVM_GETHEADER, 0, 0));
    RECT second = {};
    SendMessageW(h, HDM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&second));
    click(h, (second.left + second.right) / 2, 5);
    auto columns = of({LVN_COLUMNCLICK});
    ASSERT_EQ(columns.size(), 1u);
    EXPECT_EQ(columns[0].item, -1);
    EXPECT_EQ(columns[0].sub, 1);
    // The click landed in the header, but the column notice names the list as its sender. No item
    // is involved, hence -1 above.
    EXPECT_EQ(columns[0].from, l);
    EXPECT_EQ(of({HDN_ITEMCLICK}).size(), 1u);  // the header's own notice is passed on too
    // Dragging the first divider widens the first column and moves the rest.
    clearNotices();
    // The divider lies at x = 100, the right edge of Name. Moving it by 30 gives a width of 130
    // and a row of 130 + 60 + 80 = 270.
    drag(h, 100, 5, 130, 5);
    EXPECT_EQ(SendMessageW(l, LVM_GETCOLUMNWIDTH, 0, 0), 130);
    EXPECT_EQ(rectOf(l, 0).right - rectOf(l, 0).left, 270);
    EXPECT_FALSE(of({HDN_ITEMCHANGED}).empty());
    // The parent can refuse through the header's question.
    answer = [](NMHDR* n) -> LRESULT { return n->code == HDN_ITEMCHANGING; };
    // The message answers TRUE even though the parent refuses, so only reading the width back
    // shows that it is still 60.
    EXPECT_TRUE(SendMessageW(l, LVM_SETCOLUMNWIDTH, 1, 10));
    EXPECT_EQ(SendMessageW(l, LVM_GETCOLUMNWIDTH, 1, 0), 60);
    answer = nullptr;
    SendMessageW(l, LVM_SETCOLUMNWIDTH, 2, LVSCW_AUTOSIZE);
    EXPECT_LT(SendMessageW(l, LVM_GETCOLUMNWIDTH, 2, 0), 40);  // just "K"
}

// The control passes the data of two items, not their indexes, and hands wParam of the sort
// message through as `sort`. A positive result puts `a` after `b`, so the larger data comes first.
// Comparing avoids a subtraction, whose result might not fit into an int.
int CALLBACK byParamDown(LPARAM a, LPARAM b, LPARAM sort) {
    EXPECT_EQ(sort, 77);
    return a < b ? 1 : (a > b ? -1 : 0);
}

TEST_F(ControlListViewTest, SortingAndDeletingAll) {
    HWND l = list(LVS_REPORT, 4);
    setState(l, 1, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
    ASSERT_TRUE(SendMessageW(l, LVM_SORTITEMS, 77, reinterpret_cast<LPARAM>(byParamDown)));
    EXPECT_EQ(textOf(l, 0), u"Item 3");
    EXPECT_EQ(textOf(l, 3), u"Item 0");
    EXPECT_EQ(textOf(l, 0, 1), u"3 KB");  // sub-items travel with their item
    // Focus and selection belong to the item, not to the row. The order is now 3, 2, 1, 0, so
    // "Item 1" carries both to index 2.
    EXPECT_EQ(focused(l), 2);  // "Item 1"
    EXPECT_EQ(selected(l), std::vector<int>{2});
    // Sorted styles place new items by their text.
    HWND sorted = make(WC_LISTVIEW, u"", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SORTASCENDING, 10, 220, 200, 60, panel, 32);
    insert(sorted, 0, u"pear", 0);
    insert(sorted, 0, u"Apple", 0);
    // The requested index 0 gives way to the sort order: between "Apple" and "pear" the new item
    // lands at 1.
    EXPECT_EQ(insert(sorted, 0, u"fig", 0), 1);
    EXPECT_EQ(textOf(sorted, 2), u"pear");
    // Deleting everything tells of each item unless the parent declines.
    clearNotices();
    SendMessageW(l, LVM_DELETEALLITEMS, 0, 0);
    EXPECT_EQ(listCodes(), seq({LVN_DELETEALLITEMS, LVN_DELETEITEM, LVN_DELETEITEM, LVN_DELETEITEM, LVN_DELETEITEM}));
    EXPECT_EQ(SendMessageW(l, LVM_GETITEMCOUNT, 0, 0), 0);
    clearNotices();
    // A nonzero answer here does not keep the items; it only spares the parent a notice for each.
    // The list holds three items, yet a single notice arrives.
    answer = [](NMHDR* n) -> LRESULT { return n->code == LVN_DELETEALLITEMS; };
    SendMessageW(sorted, LVM_DELETEALLITEMS, 0, 0);
    EXPECT_EQ(listCodes(), seq({LVN_DELETEALLITEMS}));
    // Destroying a list tells of the items it still had.
    answer = nullptr;
    HWND gone = list(LVS_REPORT, 2);
    DestroyWindow(gone);
    EXPECT_EQ(listCodes(), seq({LVN_DELETEALLITEMS, LVN_DELETEITEM, LVN_DELETEITEM}));
}

TEST_F(ControlListViewTest, OwnerDrawnRowsAreMeasuredAndDrawnByTheParent) {
    std::vector<UINT> drawn;
    UINT selectedState = 0;
    // The new hook keeps a copy of the one before it and passes on whatever it does not handle, so
    // the notices are still recorded.
    hook() = [&, inner = hook()](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool* handled) -> LRESULT {
        if (hwnd == panel && message == WM_MEASUREITEM) {
            auto* mi = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
            EXPECT_EQ(mi->CtlType, static_cast<UINT>(ODT_LISTVIEW));
            mi->itemHeight = 30;
            *handled = true;
            return TRUE;
        }
        if (hwnd == panel && message == WM_DRAWITEM) {
            auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
            drawn.push_back(dis->itemID);
            if (dis->itemID == 1) selectedState = dis->itemState;
            EXPECT_EQ(dis->itemData, 1000u + dis->itemID);
            HBRUSH b = CreateSolidBrush(dis->itemID == 1 ? RGB(0, 150, 0) : RGB(0, 0, 150));
            FillRect(dis->hDC, &dis->rcItem, b);
            DeleteObject(b);
            *handled = true;
            return TRUE;
        }
        return inner(hwnd, message, wParam, lParam, handled);
    };
    // The hook has to be in place before the list is made, since the control asks for the row
    // height while it is being created.
    HWND l = list(LVS_REPORT | LVS_OWNERDRAWFIXED, 3);
    setState(l, 1, LVIS_SELECTED, LVIS_SELECTED);
    // Rows painted before this point are forgotten. The repaint of row 1 and that of the whole
    // list merge into one paint, so each row is drawn exactly once.
    drawn.clear();
    InvalidateRect(l, nullptr, TRUE);
    pump();
    EXPECT_EQ(drawn, (std::vector<UINT>{0, 1, 2}));
    EXPECT_NE(selectedState & ODS_SELECTED, 0u);
    RECT r = rectOf(l, 1);
    EXPECT_EQ(r.bottom - r.top, 30);
    // x = 150 lies in the second column, which shows that the rectangle given to the parent covers
    // the whole row and not just the label.
    EXPECT_EQ(DisplayGetPixel(l, 150, (r.top + r.bottom) / 2), RGB(0, 150, 0));
}

TEST_F(ControlListViewTest, CustomDrawColoursItemsAndReportsStages) {
    answer = [](NMHDR* h) -> LRESULT {
        if (h->code != NM_CUSTOMDRAW) return 0;
        auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(h);
        // Each stage is opt-in: without CDRF_NOTIFYITEMDRAW the parent would hear nothing of
        // single items, and without CDRF_NOTIFYPOSTPAINT nothing after the painting.
        if (cd->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT;
        if (cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT && cd->nmcd.dwItemSpec == 1) {
            // The colour travels back in the notice's own structure, which the control reads after
            // the parent has answered.
            cd->clrTextBk = RGB(250, 200, 0);
            return CDRF_NOTIFYPOSTPAINT;
        }
        return CDRF_DODEFAULT;
    };
    HWND l = list(LVS_REPORT, 3);
    clearNotices();
    InvalidateRect(l, nullptr, TRUE);
    pump();
    std::vector<DWORD> stages;
    for (const ListNotice& n : of({NM_CUSTOMDRAW})) stages.push_back(n.stage);
    // One paint gives the stage before the list, item 0, item 1 before and after, item 2, and the
    // stage after the list. Only item 1 asked for a stage of its own after painting.
    std::vector<DWORD> expected = {CDDS_PREPAINT, CDDS_ITEMPREPAINT, CDDS_ITEMPREPAINT, CDDS_ITEMPOSTPAINT, CDDS_ITEMPREPAINT,
                                   CDDS_POSTPAINT};
    EXPECT_EQ(stages, expected);
    RECT r = rectOf(l, 1);
    EXPECT_EQ(DisplayGetPixel(l, 200, (r.top + r.bottom) / 2), RGB(250, 200, 0));
    r = rectOf(l, 2);
    // The colour set for item 1 must not carry over to the row after it.
    EXPECT_EQ(DisplayGetPixel(l, 200, (r.top + r.bottom) / 2), GetSysColor(COLOR_WINDOW));
    EXPECT_TRUE(DisplayTextLog(l)->contains(u"Item 2"));
    EXPECT_TRUE(DisplayTextLog(l)->contains(u"2 KB"));
}

TEST_F(ControlListViewTest, SelectionColoursFollowFocusAndShowSelAlways) {
    struct Case {
        // In the cases x = 20 looks at the label in the first column and x = 200 at the third
        // column. `state` has a default, so only the drop target case has to name it.
        DWORD style;
        DWORD ex;
        bool focus;
        int x;  // where to look on the marked row
        COLORREF expected;
        UINT state = LVIS_SELECTED;
    } cases[] = {
        {LVS_REPORT, 0, true, 20, GetSysColor(COLOR_HIGHLIGHT)},
        {LVS_REPORT, 0, true, 200, GetSysColor(COLOR_WINDOW)},  // the label only
        {LVS_REPORT, LVS_EX_FULLROWSELECT, true, 200, GetSysColor(COLOR_HIGHLIGHT)},
        {LVS_REPORT, 0, false, 20, GetSysColor(COLOR_WINDOW)},  // hidden without the focus
        {LVS_REPORT | LVS_SHOWSELALWAYS, 0, false, 20, GetSysColor(COLOR_BTNFACE)},
        {LVS_REPORT, 0, false, 20, GetSysColor(COLOR_HIGHLIGHT), LVIS_DROPHILITED},  // a drop target shows anyway
    };
    for (const Case& c : cases) {
        HWND l = list(c.style, 3, c.ex);
        setState(l, 1, c.state, c.state);
        // The focus is set in both branches, so that no case depends on where the one before it
        // left the focus.
        if (c.focus) SetFocus(l);
        else SetFocus(panel);
        pump();
        RECT r = rectOf(l, 1);
        // Just below the row's top, clear of the text.
        EXPECT_EQ(DisplayGetPixel(l, c.x, r.top + 1), c.expected) << c.style << " " << c.ex << " " << c.focus;
        DestroyWindow(l);
    }
    // Grid lines run under each row.
    HWND grid = list(LVS_REPORT, 2, LVS_EX_GRIDLINES);
    RECT r = rectOf(grid, 0);
    EXPECT_EQ(DisplayGetPixel(grid, 150, r.bottom - 1), GetSysColor(COLOR_BTNFACE));
    // Three pixels up is still inside the row, so the line is shown not to fill it.
    EXPECT_EQ(DisplayGetPixel(grid, 150, r.bottom - 3), GetSysColor(COLOR_WINDOW));
}

TEST_F(ControlListViewTest, ListAndIconViewsLayItemsOut) {
    HWND l = make(WC_LISTVIEW, u"", WS_CHILD | WS_VISIBLE | LVS_LIST, 10, 10, 300, 100, panel, 33);
    for (int i = 0; i < 60; ++i) insert(l, i, (u"Take " + num(i)).c_str(), i);
    RECT a = rectOf(l, 0), b = rectOf(l, 1);
    EXPECT_EQ(a.left, b.left);  // down the first column
    EXPECT_EQ(b.top, a.bottom);
    RECT area;
    // The area is read after filling the list, because the horizontal bar that appears takes
    // height away and so decides how many rows fit.
    GetClientRect(l, &area);
    // Only whole rows count. An area 83 high with rows of 17 holds 4, so item 4 starts the second
    // column.
    int rows = area.bottom / (a.bottom - a.top);
    RECT next = rectOf(l, rows);
    EXPECT_EQ(next.top, a.top);  // then the next column
    EXPECT_EQ(next.left, a.right);
    EXPECT_EQ(SendMessageW(l, LVM_GETNEXTITEM, 0, LVNI_TORIGHT), rows);
    EXPECT_NE(GetWindowLongW(l, GWL_STYLE) & WS_HSCROLL, 0);
    SendMessageW(l, WM_HSCROLL, SB_LINERIGHT, 0);
    // One step to the right scrolls by a whole column in this view, which puts the second column
    // at the left edge.
    EXPECT_EQ(rectOf(l, rows).left, 0);
    // Icons sit in rows of cells; a click picks one.
    HWND icons = make(WC_LISTVIEW, u"", WS_CHILD | WS_VISIBLE | LVS_ICON, 10, 120, 300, 160, panel, 34);
    for (int i = 0; i < 6; ++i) insert(icons, i, (u"Icon " + num(i)).c_str(), i);
    RECT c0 = rectOf(icons, 0), c1 = rectOf(icons, 1);
    EXPECT_EQ(c0.top, c1.top);
    EXPECT_EQ(c1.left, c0.right);
    // Cells 75 wide would give 4 across, so item 4 starts the second row. With six icons the cells
    // must be wider than 50, or there would be no second row to look at.
    int across = 300 / (c0.right - c0.left);
    EXPECT_EQ(rectOf(icons, across).top, c0.bottom);
    EXPECT_EQ(SendMessageW(icons, LVM_GETNEXTITEM, 0, LVNI_BELOW), across);
    POINT p = middle(rectOf(icons, 1, LVIR_ICON));
    click(icons, p.x, p.y);
    EXPECT_EQ(selected(icons), std::vector<int>{1});
}

TEST_F(ControlListViewTest, AParentMayDestroyTheListFromItsNotifications) {
    HWND l = list(LVS_REPORT, 3);
    answer = [&](NMHDR* h) -> LRESULT {
        // The report comes while the list is still working on the button press, so it has to
        // notice that its window is gone before it goes on. The rest of the click finds no list
        // any more.
        if (h->code == LVN_ITEMCHANGED) DestroyWindow(l);
        return 0;
    };
    POINT p = onLabel(l, 1);
    click(l, p.x, p.y);
    EXPECT_FALSE(IsWindow(l));
    HWND other = list(LVS_REPORT, 3);
    answer = [&](NMHDR* h) -> LRESULT {
        // Destroying a list tells of the items it still has, so this handler can be entered again
        // from within its own DestroyWindow call, while the deletion of all items is still under
        // way.
        if (h->code == LVN_DELETEITEM) DestroyWindow(other);
        return 0;
    };
    SendMessageW(other, LVM_DELETEALLITEMS, 0, 0);
    EXPECT_FALSE(IsWindow(other));
}

}  // namespace
