/*
 * Covers the tab control: items and selection, the notices that clicks and keys raise, layout,
 * items drawn by the parent, pictures, and the arrows of a row that is too wide. The helpers wrap
 * the item messages and read back text, rectangles and the current index. Tab widths depend on the
 * label and font, so many points to click or sample are worked out from the control's own
 * rectangles. Notices arrive at the parent, where the fixture collects them for codes() and a test
 * can supply the answer.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/gdi/Surface.h"
#include "platform/user/CommCtrl.h"
#include "tests/platform/user/CommonControlFixture.h"
#include "tests/support/DisplayLogs.h"

using namespace talvotest;

namespace {

class ControlTabTest : public CommonControlFixture {
protected:
    HWND tabs(DWORD style, std::initializer_list<const char16_t*> names) {
        HWND t = make(WC_TABCONTROL, u"", WS_CHILD | WS_VISIBLE | style, 10, 10, 300, 200, panel, 11);
        int i = 0;
        for (const char16_t* n : names) {
            insert(t, i, n, 101 + i);  // item data 101, 102, ...
            ++i;
        }
        return t;
    }
    // Answers the index the new tab really got, or -1 when it was refused, so callers can check
    // where an index past the end landed. The cast is there because the same structure also serves
    // for reading and so has a writable text pointer; inserting only reads the text.
    static int insert(HWND t, int at, const char16_t* text, LPARAM param) {
        TCITEM item = {};
        item.mask = TCIF_TEXT | TCIF_PARAM;
        item.pszText = const_cast<LPWSTR>(text);
        item.lParam = param;
        return static_cast<int>(SendMessageW(t, TCM_INSERTITEM, at, reinterpret_cast<LPARAM>(&item)));
    }
    // Gives "?" when the control has no such item, which keeps a failed read apart from an empty
    // label. In that case param is left untouched.
    static std::u16string textOf(HWND t, int i, LPARAM* param = nullptr) {
        WCHAR buffer[32] = {};
        TCITEM item = {};
        item.mask = TCIF_TEXT | TCIF_PARAM;
        item.pszText = buffer;
        item.cchTextMax = 32;
        if (!SendMessageW(t, TCM_GETITEM, i, reinterpret_cast<LPARAM>(&item))) return u"?";
        if (param) *param = item.lParam;
        return buffer;
    }
    static RECT rectOf(HWND t, int i) {
        RECT r = {};
        SendMessageW(t, TCM_GETITEMRECT, i, reinterpret_cast<LPARAM>(&r));
        return r;
    }
    static int cur(HWND t) { return static_cast<int>(SendMessageW(t, TCM_GETCURSEL, 0, 0)); }
};

TEST_F(ControlTabTest, ItemsAndSelectionByMessage) {
    HWND t = make(WC_TABCONTROL, u"", WS_CHILD | WS_VISIBLE, 10, 10, 300, 200, panel, 11);
    EXPECT_EQ(cur(t), -1);
    EXPECT_EQ(insert(t, 0, u"Mix", 1), 0);
    EXPECT_EQ(cur(t), 0);  // the first tab in is the current one
    EXPECT_EQ(insert(t, 9, u"Tracks", 2), 1);  // past the end: appended
    // Inserting ahead of the current tab shifts it: the order is now Main, Mix, Tracks, and the
    // selection must follow Mix from 0 to 1.
    EXPECT_EQ(insert(t, 0, u"Main", 3), 0);
    EXPECT_EQ(insert(t, -1, u"Bad", 4), -1);
    EXPECT_EQ(SendMessageW(t, TCM_GETITEMCOUNT, 0, 0), 3);
    EXPECT_EQ(cur(t), 1);  // still "Mix"
    LPARAM param = 0;
    EXPECT_EQ(textOf(t, 1, &param), u"Mix");
    EXPECT_EQ(param, 1);
    EXPECT_EQ(textOf(t, 3), u"?");
    // The answer is the index that was current before, so 1 and not 2.
    EXPECT_EQ(SendMessageW(t, TCM_SETCURSEL, 2, 0), 1);
    // An index past the end answers -1 and leaves the selection alone, as the next line confirms.
    EXPECT_EQ(SendMessageW(t, TCM_SETCURSEL, 5, 0), -1);
    EXPECT_EQ(cur(t), 2);
    // Removing a tab ahead of the current one moves its index down from 2 to 1, with the same tab
    // still selected.
    EXPECT_TRUE(SendMessageW(t, TCM_DELETEITEM, 0, 0));
    EXPECT_EQ(cur(t), 1);
    EXPECT_FALSE(SendMessageW(t, TCM_DELETEITEM, 7, 0));
    EXPECT_TRUE(SendMessageW(t, TCM_DELETEITEM, 1, 0));
    EXPECT_EQ(cur(t), -1);  // the current tab went
    EXPECT_TRUE(codes().empty());  // messages tell the parent nothing
    // A longer label gets a wider tab; tabs sit side by side.
    SendMessageW(t, TCM_DELETEALLITEMS, 0, 0);
    insert(t, 0, u"A", 0);
    insert(t, 1, u"A much longer label", 0);
    RECT a = rectOf(t, 0), b = rectOf(t, 1);
    // The tabs share an edge with no gap. Later tests rely on this when they step from one tab
    // into the next.
    EXPECT_EQ(b.left, a.right);
    EXPECT_GT(b.right - b.left, 2 * (a.right - a.left));
    EXPECT_EQ(a.top, b.top);
}

TEST_F(ControlTabTest, ClicksAndKeysAskThenTell) {
    HWND t = tabs(0, {u"One", u"Two", u"Three"});
    RECT r = rectOf(t, 2);
    click(t, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    EXPECT_EQ(cur(t), 2);
    EXPECT_EQ(GetFocus(), t);
    // The order matters: focus and click come first, then the question, and the change is told
    // only after the parent has let it pass.
    std::vector<UINT> expected = {static_cast<UINT>(NM_SETFOCUS), static_cast<UINT>(NM_CLICK),
                                  static_cast<UINT>(TCN_SELCHANGING), static_cast<UINT>(TCN_SELCHANGE)};
    EXPECT_EQ(codes(), expected);
    EXPECT_EQ(notices.back().from, t);
    EXPECT_EQ(notices.back().id, 11u);
    // A parent that answers TRUE to the question keeps the current tab.
    clearAll();
    // TRUE goes back for TCN_SELCHANGING alone; other notices get 0, so nothing but the selection
    // is held back.
    answer = [](NMHDR* h) -> LRESULT { return h->code == TCN_SELCHANGING; };
    key(VK_LEFT);
    EXPECT_EQ(cur(t), 2);
    // With the veto lifted, the same key that just failed has to work, which shows that the
    // refusal left no lasting state behind.
    answer = nullptr;
    key(VK_LEFT);
    EXPECT_EQ(cur(t), 1);
    key(VK_HOME);
    EXPECT_EQ(cur(t), 0);
    clearAll();
    key(VK_LEFT);  // already first: nothing to ask
    EXPECT_EQ(codes(), std::vector<UINT>{static_cast<UINT>(TCN_KEYDOWN)});
    // Clicking the current tab again changes nothing.
    clearAll();
    r = rectOf(t, 0);
    click(t, r.left + 5, r.top + 5);
    EXPECT_EQ(codes(), std::vector<UINT>{static_cast<UINT>(NM_CLICK)});
}

// The class asks for double clicks: a quick second click on a tab is a click of its own, told to
// the parent as the first was, not lost.
TEST_F(ControlTabTest, AQuickSecondClickIsTold) {
    HWND t = tabs(0, {u"One", u"Two"});
    const RECT r = rectOf(t, 1);
    clearAll();
    click(t, r.left + 5, r.top + 5);
    click(t, r.left + 5, r.top + 5);
    EXPECT_EQ(cur(t), 1);
    // The second click adds just one NM_CLICK: the control already has the focus and the tab is
    // already current, so there is no selection to ask about.
    const std::vector<UINT> expected = {static_cast<UINT>(NM_SETFOCUS), static_cast<UINT>(NM_CLICK),
                                        static_cast<UINT>(TCN_SELCHANGING), static_cast<UINT>(TCN_SELCHANGE),
                                        static_cast<UINT>(NM_CLICK)};
    EXPECT_EQ(codes(), expected);
}

TEST_F(ControlTabTest, DisplayAreaAndHitTest) {
    HWND t = tabs(0, {u"One", u"Two"});
    RECT window = {0, 0, 300, 200};
    RECT area = window;
    SendMessageW(t, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
    RECT tab = rectOf(t, 0);
    EXPECT_GT(area.top, tab.bottom);
    EXPECT_GT(area.left, 0);
    EXPECT_LT(area.right, 300);
    EXPECT_LT(area.bottom, 200);
    // TRUE goes the other way, from a display area to the window rectangle around it. The two
    // directions must undo each other to the pixel.
    SendMessageW(t, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&area));
    EXPECT_TRUE(EqualRect(&area, &window));
    // Three pixels past the first tab's right edge is already inside the second tab, hence the
    // expected index of 1.
    TCHITTESTINFO hit = {{tab.right + 3, (tab.top + tab.bottom) / 2}, 0};
    EXPECT_EQ(SendMessageW(t, TCM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 1);
    EXPECT_EQ(hit.flags, static_cast<UINT>(TCHT_ONITEM));
    hit.pt = {250, 100};
    EXPECT_EQ(SendMessageW(t, TCM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), -1);
    EXPECT_EQ(hit.flags, static_cast<UINT>(TCHT_NOWHERE));

    // Tabs along the bottom: the display area is above them.
    HWND low = make(WC_TABCONTROL, u"", WS_CHILD | WS_VISIBLE | TCS_BOTTOM, 10, 10, 300, 200, panel, 14);
    insert(low, 0, u"One", 0);
    RECT lowTab = rectOf(low, 0), lowArea = window;
    SendMessageW(low, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&lowArea));
    EXPECT_GT(lowTab.top, 150);
    EXPECT_LE(lowArea.bottom, lowTab.top);
    // With the tabs below, only a border of 4 pixels is taken off the top.
    EXPECT_EQ(lowArea.top, 4);

    // Multiple rows when the tabs do not fit on one.
    HWND many = make(WC_TABCONTROL, u"", WS_CHILD | WS_VISIBLE | TCS_MULTILINE, 10, 220, 120, 60, panel, 12);
    // Six labels cannot share a row 120 wide, so the control has to break them up.
    for (int i = 0; i < 6; ++i) insert(many, i, u"Tab name", i);
    EXPECT_GT(SendMessageW(many, TCM_GETROWCOUNT, 0, 0), 1);
    pump();
    EXPECT_TRUE(DisplayTextLog(t)->contains(u"Two"));
}

}  // namespace

namespace {

// Owner-drawn tabs and status parts ask their parent to draw each item.
TEST_F(ControlTabTest, OwnerDrawnItemsAskTheParent) {
    struct Drawn {
        UINT type, id, item;
        RECT rc;
        ULONG_PTR data;
        bool selected;
    };
    std::vector<Drawn> drawn;
    // The earlier hook is copied before it is replaced. The new one handles only WM_DRAWITEM for
    // the panel and hands everything else to the copy, so messages and notices are still recorded
    // as usual.
    auto recorder = hook();
    hook() = [&](HWND hwnd, UINT message, WPARAM w, LPARAM l, bool* handled) -> LRESULT {
        if (hwnd == panel && message == WM_DRAWITEM) {
            auto* d = reinterpret_cast<DRAWITEMSTRUCT*>(l);
            drawn.push_back({d->CtlType, d->CtlID, d->itemID, d->rcItem, d->itemData, (d->itemState & ODS_SELECTED) != 0});
            // Filling the item with black leaves a mark that the pixel check below can find,
            // proving that the device context and rectangle lead to the right spot on the screen.
            FillRect(d->hDC, &d->rcItem, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
            *handled = true;
            return TRUE;
        }
        return recorder(hwnd, message, w, l, handled);
    };
    HWND t = tabs(TCS_OWNERDRAWFIXED, {u"One", u"Two"});
    pump();
    // One request per tab, in drawing order and not index order: drawn[0] is the second tab, with
    // data 101 + 1 = 102, and drawn[1] is the first.
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].type, static_cast<UINT>(ODT_TAB));
    EXPECT_EQ(drawn[0].id, 11u);
    EXPECT_EQ(drawn[1].item, 0u);  // the current tab is drawn last, raised
    EXPECT_TRUE(drawn[1].selected);
    EXPECT_EQ(drawn[0].data, 102u);
    RECT second = rectOf(t, 1);
    EXPECT_TRUE(EqualRect(&drawn[0].rc, &second));
    POINT inside = {(second.left + second.right) / 2, (second.top + second.bottom) / 2};
    MapWindowPoints(t, panel, &inside, 1);
    EXPECT_EQ(DisplayGetPixel(panel, inside.x, inside.y), RGB(0, 0, 0));
    // The control must leave the label to the parent, which draws none here.
    EXPECT_FALSE(DisplayTextLog(t)->contains(u"Two"));

    drawn.clear();
    HWND s = CreateStatusWindow(static_cast<LONG>(WS_CHILD | WS_VISIBLE), u"", panel, 21);
    m_windows.push_back(s);
    INT edges[] = {80, -1};
    SendMessageW(s, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(edges));
    // With SBT_OWNERDRAW the last argument is not a text pointer but a plain value, which comes
    // back as the item data when the part is drawn.
    SendMessageW(s, SB_SETTEXT, 1 | SBT_OWNERDRAW, 0x5150);
    EXPECT_EQ(SendMessageW(s, SB_GETTEXT, 1, 0), 0x5150);  // owner-drawn parts give back their data
    pump();
    // Part 0 is an ordinary part, so only part 1 asks to be drawn.
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].id, 21u);
    EXPECT_EQ(drawn[0].item, 1u);
    EXPECT_EQ(drawn[0].data, 0x5150u);
}

}  // namespace

namespace {

TEST_F(ControlTabTest, ImagesFromTheImageList) {
    HIMAGELIST images = ImageList_Create(8, 8, ILC_COLOR24 | ILC_MASK, 1, 0);
    HDC screenDC = GetDC(nullptr);
    // The bitmap is made from the screen's context because a new memory context holds a monochrome
    // bitmap, and one compatible with that would lose the red.
    HBITMAP red = CreateCompatibleBitmap(screenDC, 8, 8);
    ReleaseDC(nullptr, screenDC);
    HDC mem = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(mem, red);
    RECT all = {0, 0, 8, 8};
    HBRUSH brush = CreateSolidBrush(RGB(220, 0, 0));
    FillRect(mem, &all, brush);
    // The bitmap has to leave the context before ImageList_Add uses it, and the brush is deleted
    // only once the fill is done.
    SelectObject(mem, old);
    DeleteObject(brush);
    DeleteDC(mem);
    ASSERT_EQ(ImageList_Add(images, red, nullptr), 0);
    HWND t = tabs(0, {u"Input", u"Output"});
    EXPECT_EQ(SendMessageW(t, TCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images)), 0);
    RECT before = rectOf(t, 1);
    TCITEM item = {};
    // Only the image is marked as valid, so the tab keeps its text and data.
    item.mask = TCIF_IMAGE;
    item.iImage = 0;
    SendMessageW(t, TCM_SETITEM, 1, reinterpret_cast<LPARAM>(&item));
    RECT r = rectOf(t, 1);
    // The picture is 8 wide and 3 more pixels set it off from the text.
    EXPECT_EQ(r.right - r.left, before.right - before.left + 8 + 3);  // room for the picture
    pump();
    bool seen = false;
    // The picture's exact place inside the tab is not assumed: the middle row is searched from
    // left to right until its red turns up.
    for (int x = r.left; x < r.right && !seen; ++x) {
        POINT pt = {x, (r.top + r.bottom) / 2};
        MapWindowPoints(t, panel, &pt, 1);
        seen = DisplayGetPixel(panel, pt.x, pt.y) == RGB(220, 0, 0);
    }
    EXPECT_TRUE(seen);
    // The tab control uses the list without owning it, so the window goes first and the test then
    // frees the list and bitmap itself.
    DestroyWindow(t);
    ImageList_Destroy(images);
    DeleteObject(red);
}

}  // namespace

namespace {

TEST_F(ControlTabTest, OneRowTooWideScrolls) {
    HWND t = make(WC_TABCONTROL, u"", WS_CHILD | WS_VISIBLE, 10, 10, 150, 80, panel, 13);
    insert(t, 0, u"Tab name", 0);
    EXPECT_EQ(GetWindow(t, GW_CHILD), nullptr);  // room enough: no arrows
    for (int i = 1; i < 6; ++i) insert(t, i, u"Tab name", i);
    // The arrows are a child window of the tab control, made once the row no longer fits, so the
    // first child is looked up again here.
    HWND arrows = GetWindow(t, GW_CHILD);
    ASSERT_NE(arrows, nullptr);
    EXPECT_TRUE(IsWindowVisible(arrows));
    RECT a;
    GetWindowRect(arrows, &a);
    EXPECT_EQ(a.right, screen(t, 150, 0).x);
    EXPECT_EQ(rectOf(t, 0).left, 2);
    // The right arrow moves the row one tab to the left.
    click(arrows, 24, 5);
    // The second tab now starts where the first one did, at 2. As tabs share their edges, the
    // first must end there too, out of sight.
    EXPECT_EQ(rectOf(t, 1).left, 2);
    EXPECT_LT(rectOf(t, 0).right, 3);
    // Choosing a tab brings it into full view, left of the arrows.
    SendMessageW(t, TCM_SETCURSEL, 5, 0);
    EXPECT_LE(rectOf(t, 5).right, 150 - 32);
    // The arrows take 32 of the 150 pixels, so the tab must end at 118 or before. This lower bound
    // keeps the row from scrolling too far: the space left before the arrows is less than one
    // tab's width.
    EXPECT_GT(rectOf(t, 5).right, 150 - 32 - (rectOf(t, 5).right - rectOf(t, 5).left));
    // Keys go to the window with the focus, so the tab control takes it before Home is pressed.
    SetFocus(t);
    key(VK_HOME);
    EXPECT_EQ(cur(t), 0);
    EXPECT_EQ(rectOf(t, 0).left, 2);
    // Fewer tabs fit again: the arrows go.
    for (int i = 5; i >= 1; --i) SendMessageW(t, TCM_DELETEITEM, i, 0);
    EXPECT_FALSE(IsWindowVisible(arrows));
}

}  // namespace
