/*
 * Drives a live tree-view control through window messages and simulated mouse and keyboard input,
 * then checks the replies, the notifications its parent receives and the pixels it paints. The
 * fixture creates the control, wraps the common messages and builds a small sample tree, while the
 * inherited fixture records notices and lets a test replace the parent's reply through answer.
 * Because the record is shared and grows, tests clear it just before the step they measure, and
 * the tree and sample helpers clear it too. Painting and posted messages need pump before pixels
 * or queued effects are read. The last two tests leave the tree's items alone and cover image-list
 * dragging over the control's window.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/user/CommCtrl.h"
#include "platform/user/Input.h"
#include "platform/user/ResourceImage.h"
#include "tests/platform/user/ListControlFixture.h"
#include "tests/support/DisplayLogs.h"

using namespace talvotest;

namespace {

// Appends a picture of one colour to an image list.
void addSolid(HIMAGELIST images, COLORREF colour, COLORREF corner = CLR_NONE) {
    int w = 0, h = 0;
    // The picture must match the list's icon size, because ImageList_Add takes the number of
    // pictures from the bitmap's width.
    ImageList_GetIconSize(images, &w, &h);
    HDC screenDc = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screenDc);
    HBITMAP bmp = CreateCompatibleBitmap(screenDc, w, h);
    HGDIOBJ old = SelectObject(dc, bmp);
    RECT all = {0, 0, w, h};
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    // One pixel at the top left is painted in the mask colour, so exactly one pixel of the picture
    // becomes clear when it is added with a mask.
    if (corner != CLR_NONE) SetPixelV(dc, 0, 0, corner);
    // The bitmap has to leave this DC before the image list reads it, since a bitmap can be
    // selected into only one DC at a time.
    SelectObject(dc, old);
    DeleteDC(dc);
    ReleaseDC(nullptr, screenDc);
    if (corner != CLR_NONE) ImageList_AddMasked(images, bmp, corner);
    else ImageList_Add(images, bmp, nullptr);
    // The image list copies the pixels, so the bitmap remains the caller's to delete.
    DeleteObject(bmp);
}

// Wraps tree-view messages in typed helpers that take the window explicitly, so a test can work
// with several trees at once. The helpers report failure through their return value and assert
// nothing themselves.
class ControlTreeViewTest : public ListControlFixture {
protected:
    HWND tree(DWORD style, int height = 220) {
        HWND t = make(WC_TREEVIEW, u"", WS_CHILD | WS_VISIBLE | style, 10, 10, 250, height, panel, 41);
        // Creation and first painting send notices of their own. They are drained and dropped here
        // so that a test starts from an empty record.
        pump();
        clearNotices();
        return t;
    }
    // Returns the new handle, or null when the control refuses the parent. The default position is
    // last among the siblings, and param comes back as newParam or oldParam in recorded notices.
    static HTREEITEM add(HWND t, HTREEITEM parent, const char16_t* text, LPARAM param = 0,
                         HTREEITEM after = TVI_LAST) {
        TVINSERTSTRUCT in = {};
        in.hParent = parent;
        in.hInsertAfter = after;
        in.item.mask = TVIF_TEXT | TVIF_PARAM;
        in.item.pszText = const_cast<LPWSTR>(text);
        in.item.lParam = param;
        return reinterpret_cast<HTREEITEM>(SendMessageW(t, TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&in)));
    }
    // One wrapper serves both kinds of query: relations such as child, next and parent start from
    // an item, while caret, root and first visible need no start and leave it null.
    static HTREEITEM next(HWND t, UINT code, HTREEITEM from = nullptr) {
        return reinterpret_cast<HTREEITEM>(SendMessageW(t, TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(from)));
    }
    // Gives "?" when the control rejects the handle, which the tests use to prove that an item is
    // gone. Labels longer than 63 characters would be cut by the buffer.
    static std::u16string textOf(HWND t, HTREEITEM item) {
        WCHAR buffer[64] = {};
        TVITEM tv = {};
        tv.mask = TVIF_TEXT | TVIF_HANDLE;
        tv.hItem = item;
        tv.pszText = buffer;
        tv.cchTextMax = 64;
        if (!SendMessageW(t, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&tv))) return u"?";
        return buffer;
    }
    // The texts of the children of an item (or the root), in order.
    static std::vector<std::u16string> kids(HWND t, HTREEITEM parent) {
        std::vector<std::u16string> out;
        // Goes to the first child and then along its siblings, so grandchildren are left out and
        // closed branches are still listed. A null parent and TVI_ROOT are both used by the tests
        // for the top level.
        for (HTREEITEM i = next(t, TVGN_CHILD, parent); i; i = next(t, TVGN_NEXT, i)) out.push_back(textOf(t, i));
        return out;
    }
    static BOOL expand(HWND t, HTREEITEM item, UINT code) {
        return static_cast<BOOL>(SendMessageW(t, TVM_EXPAND, code, reinterpret_cast<LPARAM>(item)));
    }
    // Moves the caret by message, which the control reports with the action TVC_UNKNOWN rather
    // than as mouse or keyboard input.
    static BOOL select(HWND t, HTREEITEM item) {
        return static_cast<BOOL>(SendMessageW(t, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item)));
    }
    static HTREEITEM caret(HWND t) { return next(t, TVGN_CARET); }
    // With textOnly the rectangle covers just the label; with FALSE it covers the whole row. A
    // failed request, as for an item hidden in a closed branch, gives -1 in all four sides.
    static RECT rectOf(HWND t, HTREEITEM item, BOOL textOnly = TRUE) {
        RECT r = {};
        // TVM_GETITEMRECT reads the item handle from the start of the very RECT it fills in.
        // Copying the bytes also works where a handle is wider than one LONG, and must happen
        // before the send.
        std::memcpy(&r, &item, sizeof item);
        if (!SendMessageW(t, TVM_GETITEMRECT, textOnly, reinterpret_cast<LPARAM>(&r))) return {-1, -1, -1, -1};
        return r;
    }
    static POINT middle(RECT r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

    // Instruments: Drums (Kick, Snare), Keys (Piano), Strings.
    struct Sample {
        // Handles stay valid until the item is deleted, so tests may keep using them across
        // expansion, selection and sorting.
        HTREEITEM drums, kick, snare, keys, piano, strings;
    };
    // Builds six items, all branches closed. Top-level params are 1 to 3, and each child's param
    // is its parent's times ten plus its place, so Snare is 12 and a notice can be traced to its
    // item by number.
    Sample sample(HWND t) {
        Sample s;
        s.drums = add(t, TVI_ROOT, u"Drums", 1);
        s.kick = add(t, s.drums, u"Kick", 11);
        s.snare = add(t, s.drums, u"Snare", 12);
        s.keys = add(t, TVI_ROOT, u"Keys", 2);
        s.piano = add(t, s.keys, u"Piano", 21);
        s.strings = add(t, TVI_ROOT, u"Strings", 3);
        // Lets the insertions paint before the record is cleared, so that neither shows up in what
        // the test then measures.
        pump();
        clearNotices();
        return s;
    }
};

TEST_F(ControlTreeViewTest, InsertingAndWalkingTheTree) {
    HWND t = tree(TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT);
    HTREEITEM c = add(t, TVI_ROOT, u"Cello");
    HTREEITEM a = add(t, TVI_ROOT, u"alto", 0, TVI_FIRST);
    // Sorted insertion ignores case: by character code "Bass" would come before "alto", but it
    // lands between "alto" and "Cello".
    add(t, TVI_ROOT, u"Bass", 0, TVI_SORT);
    add(t, TVI_ROOT, u"Zither", 0, TVI_SORT);
    add(t, TVI_ROOT, u"Banjo", 0, a);  // right after "alto"
    EXPECT_EQ(kids(t, nullptr), (std::vector<std::u16string>{u"alto", u"Banjo", u"Bass", u"Cello", u"Zither"}));
    HTREEITEM child = add(t, c, u"Low", 5);
    add(t, c, u"High", 6);
    EXPECT_EQ(kids(t, c), (std::vector<std::u16string>{u"Low", u"High"}));
    EXPECT_EQ(next(t, TVGN_ROOT), a);
    EXPECT_EQ(next(t, TVGN_PARENT, child), c);
    EXPECT_EQ(next(t, TVGN_PARENT, c), nullptr);
    EXPECT_EQ(next(t, TVGN_PREVIOUS, child), nullptr);
    // Five items at the top and two under Cello; the count includes the children even though their
    // branch is still closed.
    EXPECT_EQ(SendMessageW(t, TVM_GETCOUNT, 0, 0), 7);
    // Children are hidden until their parent opens.
    EXPECT_EQ(next(t, TVGN_NEXTVISIBLE, c), next(t, TVGN_NEXT, c));
    // The next visible item after Cello changes from its sibling Zither to its child Low, which
    // shows that the visible walk follows the expansion state while TVGN_NEXT does not.
    expand(t, c, TVE_EXPAND);
    EXPECT_EQ(next(t, TVGN_NEXTVISIBLE, c), child);
    EXPECT_EQ(textOf(t, next(t, TVGN_LASTVISIBLE)), u"Zither");
    TVITEM tv = {};
    // The state is returned only for bits named in stateMask, so the later comparison with
    // TVIS_EXPANDED sees no selection or other bits.
    tv.mask = TVIF_HANDLE | TVIF_PARAM | TVIF_CHILDREN | TVIF_STATE;
    tv.stateMask = TVIS_EXPANDED;
    tv.hItem = c;
    ASSERT_TRUE(SendMessageW(t, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&tv)));
    EXPECT_EQ(tv.cChildren, 1);
    EXPECT_EQ(tv.state, static_cast<UINT>(TVIS_EXPANDED));
    // Handles that are not in the tree fail.
    HTREEITEM bogus = reinterpret_cast<HTREEITEM>(static_cast<uintptr_t>(0x1234));
    EXPECT_EQ(add(t, bogus, u"Lost"), nullptr);
    EXPECT_EQ(textOf(t, bogus), u"?");
    EXPECT_FALSE(expand(t, bogus, TVE_EXPAND));
    EXPECT_EQ(next(t, TVGN_NEXT, bogus), nullptr);
    // An item with children on request shows a button before it has any.
    TVINSERTSTRUCT in = {};
    in.hParent = TVI_ROOT;
    in.item.mask = TVIF_TEXT | TVIF_CHILDREN;
    in.item.pszText = const_cast<LPWSTR>(u"Later");
    // A count of 1 is a promise from the owner that children will come. It lets the expansion
    // succeed on an item with no child, whereas the leaf "alto" is refused.
    in.item.cChildren = 1;
    auto later = reinterpret_cast<HTREEITEM>(SendMessageW(t, TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&in)));
    EXPECT_TRUE(expand(t, later, TVE_EXPAND));
    EXPECT_FALSE(expand(t, a, TVE_EXPAND));  // nothing to open
}

TEST_F(ControlTreeViewTest, ExpandingAsksAndTellsUntilExpandedOnce) {
    HWND t = tree(TVS_HASBUTTONS | TVS_LINESATROOT);
    Sample s = sample(t);
    EXPECT_TRUE(expand(t, s.drums, TVE_EXPAND));
    // Custom-draw notices depend on when painting happens, so they are filtered out before the
    // order of the remaining notices is compared.
    ASSERT_EQ(listCodes({NM_CUSTOMDRAW}), seq({TVN_ITEMEXPANDING, TVN_ITEMEXPANDED}));
    EXPECT_EQ(listNotices[0].action, static_cast<UINT>(TVE_EXPAND));
    EXPECT_EQ(listNotices[0].newItem, s.drums);
    EXPECT_EQ(listNotices[0].newParam, 1);
    // After the first expansion messages no longer tell the parent.
    clearNotices();
    // The item now carries the expanded-once state, so collapsing and toggling by message take
    // effect silently. The toggle reopens it, which the visible walk confirms.
    EXPECT_TRUE(expand(t, s.drums, TVE_COLLAPSE));
    EXPECT_TRUE(expand(t, s.drums, TVE_TOGGLE));
    EXPECT_TRUE(of({TVN_ITEMEXPANDING, TVN_ITEMEXPANDED}).empty());
    EXPECT_EQ(next(t, TVGN_NEXTVISIBLE, s.drums), s.kick);
    // A refusal keeps the item closed.
    answer = [](NMHDR* h) -> LRESULT { return h->code == TVN_ITEMEXPANDING; };
    EXPECT_FALSE(expand(t, s.keys, TVE_EXPAND));
    EXPECT_EQ(next(t, TVGN_NEXTVISIBLE, s.keys), s.strings);
    answer = nullptr;
    // A collapse-reset drops the children and forgets the first expansion.
    EXPECT_TRUE(expand(t, s.drums, TVE_COLLAPSE | TVE_COLLAPSERESET));
    EXPECT_EQ(next(t, TVGN_CHILD, s.drums), nullptr);
    EXPECT_EQ(SendMessageW(t, TVM_GETCOUNT, 0, 0), 4);
    EXPECT_EQ(textOf(t, s.kick), u"?");
}

TEST_F(ControlTreeViewTest, SelectionIsAskedForAndFollowsCollapse) {
    HWND t = tree(TVS_HASBUTTONS | TVS_LINESATROOT);
    Sample s = sample(t);
    EXPECT_TRUE(select(t, s.keys));
    ASSERT_EQ(listCodes({NM_CUSTOMDRAW}), seq({TVN_SELCHANGING, TVN_SELCHANGED}));
    // Nothing was selected before, so the old item is null; both notices carry the old and the new
    // item.
    EXPECT_EQ(listNotices[1].oldItem, nullptr);
    EXPECT_EQ(listNotices[1].newItem, s.keys);
    EXPECT_EQ(listNotices[1].action, static_cast<UINT>(TVC_UNKNOWN));
    EXPECT_EQ(SendMessageW(t, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(s.keys), TVIS_SELECTED), TVIS_SELECTED);
    // Selecting a hidden item opens its parents once the change is made.
    clearNotices();
    // Snare sits in the closed Drums branch. The caret moves first and the branch opens
    // afterwards, so a parent hearing TVN_SELCHANGED may still find the item hidden.
    EXPECT_TRUE(select(t, s.snare));
    EXPECT_EQ(caret(t), s.snare);
    EXPECT_EQ(listCodes({NM_CUSTOMDRAW}), seq({TVN_SELCHANGING, TVN_SELCHANGED, TVN_ITEMEXPANDING, TVN_ITEMEXPANDED}));
    EXPECT_EQ(of({TVN_SELCHANGED})[0].oldItem, s.keys);
    // Selection is single: moving the caret to Snare also clears the selected state on Keys.
    EXPECT_EQ(SendMessageW(t, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(s.keys), TVIS_SELECTED), 0);
    // Refused: the selection stays.
    answer = [](NMHDR* h) -> LRESULT { return h->code == TVN_SELCHANGING; };
    EXPECT_FALSE(select(t, s.strings));
    EXPECT_EQ(caret(t), s.snare);
    answer = nullptr;
    // Collapsing the branch that holds it moves it up to the branch.
    expand(t, s.drums, TVE_COLLAPSE);
    EXPECT_EQ(caret(t), s.drums);
    // Deleting it moves it to the next item.
    SendMessageW(t, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(s.drums));
    // Drums was the first item, and deleting it takes Kick and Snare along, so the next sibling
    // Keys receives the caret.
    EXPECT_EQ(caret(t), s.keys);
}

TEST_F(ControlTreeViewTest, ClicksSelectOpenAndAskForMenus) {
    HWND t = tree(TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT);
    Sample s = sample(t);
    // Clicks are aimed from the rectangles the control reports, so the test does not depend on the
    // font or the row height.
    POINT p = middle(rectOf(t, s.keys));
    click(t, p.x, p.y);
    EXPECT_EQ(GetFocus(), t);
    EXPECT_EQ(caret(t), s.keys);
    auto changes = of({TVN_SELCHANGED});
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].action, static_cast<UINT>(TVC_BYMOUSE));
    EXPECT_EQ(of({NM_CLICK}).size(), 1u);
    // The button opens and closes, telling the parent each time.
    clearNotices();
    TVHITTESTINFO hit = {};
    RECT row = rectOf(t, s.drums, FALSE);
    int buttonX = 0;
    // Probes the middle of the Drums row from the left until the hit test reports the button. Zero
    // means not found yet, so the search ends at the first button pixel right of x = 0.
    for (int x = 0; x < 40 && !buttonX; ++x) {
        hit.pt = {x, (row.top + row.bottom) / 2};
        SendMessageW(t, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
        if (hit.flags & TVHT_ONITEMBUTTON) buttonX = x;
    }
    ASSERT_GT(buttonX, 0);
    // Two pixels past the left edge puts the click inside the button. Mouse expansion reports
    // every time, unlike TVM_EXPAND after the first opening, hence two TVN_ITEMEXPANDED notices.
    click(t, buttonX + 2, (row.top + row.bottom) / 2);
    EXPECT_EQ(next(t, TVGN_NEXTVISIBLE, s.drums), s.kick);
    click(t, buttonX + 2, (row.top + row.bottom) / 2);
    EXPECT_EQ(next(t, TVGN_NEXTVISIBLE, s.drums), s.keys);
    EXPECT_EQ(of({TVN_ITEMEXPANDED}).size(), 2u);
    EXPECT_EQ(caret(t), s.keys);  // the button does not select
    // A double click on a label opens it.
    p = middle(rectOf(t, s.drums));
    doubleClick(t, p.x, p.y);
    EXPECT_EQ(next(t, TVGN_NEXTVISIBLE, s.drums), s.kick);
    // A right click asks for a menu and leaves the selection.
    clearNotices();
    p = middle(rectOf(t, s.strings));
    rightClick(t, p.x, p.y);
    EXPECT_EQ(of({NM_RCLICK}).size(), 1u);
    EXPECT_NE(caret(t), s.strings);
    // The menu request goes to the parent panel, not just to the tree, so an owner can show one
    // menu for the whole control.
    EXPECT_EQ(only(WM_CONTEXTMENU, panel).size(), 1u);
}

TEST_F(ControlTreeViewTest, DraggingAnItemReportsBeginDrag) {
    HWND t = tree(TVS_HASBUTTONS | TVS_LINESATROOT);
    Sample s = sample(t);
    POINT p = middle(rectOf(t, s.keys));
    // Moving 20 by 30 pixels with the button down passes the system drag threshold, so the press
    // becomes a drag and is not reported as a click as well.
    drag(t, p.x, p.y, p.x + 20, p.y + 30);
    auto drags = of({TVN_BEGINDRAG});
    ASSERT_EQ(drags.size(), 1u);
    EXPECT_EQ(drags[0].newItem, s.keys);
    EXPECT_EQ(drags[0].newParam, 2);
    EXPECT_TRUE(of({NM_CLICK}).empty());
    // Not with TVS_DISABLEDRAGDROP.
    HWND still = make(WC_TREEVIEW, u"", WS_CHILD | WS_VISIBLE | TVS_DISABLEDRAGDROP, 270, 10, 100, 100, panel, 42);
    HTREEITEM one = add(still, TVI_ROOT, u"One");
    clearNotices();
    p = middle(rectOf(still, one));
    drag(still, p.x, p.y, p.x + 20, p.y + 30);
    EXPECT_TRUE(of({TVN_BEGINDRAG}).empty());
}

TEST_F(ControlTreeViewTest, KeysWalkOpenAndClose) {
    HWND t = tree(TVS_HASBUTTONS | TVS_LINESATROOT);
    Sample s = sample(t);
    SetFocus(t);
    // Gives the walk a known start on the closed Drums item. The record is cleared afterwards,
    // because this selection by message would fail the keyboard-only check at the end.
    select(t, s.drums);
    clearNotices();
    // Each step starts from the state the previous one left, so the order of the rows matters. The
    // expected item is a pointer into the sample, and drumsOpen is the branch state after the key.
    struct Step {
        UINT vk;
        HTREEITEM* expected;
        bool drumsOpen;
    } steps[] = {
        {VK_RIGHT, &s.drums, true},   // opens
        {VK_RIGHT, &s.kick, true},    // then goes to the first child
        {VK_DOWN, &s.snare, true},
        {VK_DOWN, &s.keys, true},
        {VK_UP, &s.snare, true},
        {VK_LEFT, &s.drums, true},    // up to the parent
        {VK_LEFT, &s.drums, false},   // closes
        {VK_END, &s.strings, false},
        {VK_HOME, &s.drums, false},
    };
    for (const Step& step : steps) {
        key(step.vk);
        EXPECT_EQ(caret(t), *step.expected) << step.vk;
        // The state is checked as well as the caret, because Right and Left may change only one of
        // them: the first Right opens Drums with the caret still on it.
        EXPECT_EQ((SendMessageW(t, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(s.drums), TVIS_EXPANDED) != 0), step.drumsOpen)
            << step.vk;
    }
    auto keys = of({TVN_KEYDOWN});
    // Every key press is reported once, whether it moved the caret, changed a branch or both.
    ASSERT_EQ(keys.size(), std::size(steps));
    EXPECT_EQ(keys[0].key, VK_RIGHT);
    for (const ListNotice& n : of({TVN_SELCHANGED})) EXPECT_EQ(n.action, static_cast<UINT>(TVC_BYKEYBOARD));
}

TEST_F(ControlTreeViewTest, CheckBoxesTickWithSpaceAndClicks) {
    HWND t = tree(TVS_CHECKBOXES | TVS_HASBUTTONS | TVS_LINESATROOT);
    Sample s = sample(t);
    // The state-image index sits in bits 12 to 15 of the item state, so shifting by 12 gives it
    // directly: 1 is a clear box and 2 a ticked one.
    auto image = [&](HTREEITEM i) {
        return static_cast<UINT>(SendMessageW(t, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(i), TVIS_STATEIMAGEMASK)) >> 12;
    };
    EXPECT_EQ(image(s.keys), 1u);  // clear to begin with
    SetFocus(t);
    select(t, s.keys);
    // Space ticks the box of the caret item, which is why the tree needs the focus and a selection
    // first.
    key(VK_SPACE);
    EXPECT_EQ(image(s.keys), 2u);
    RECT label = rectOf(t, s.strings);
    TVHITTESTINFO info = {};
    // There is no normal image list, so the check box is directly left of the label and 8 pixels
    // back falls within it. The hit test confirms this before the click relies on it.
    info.pt = {label.left - 8, (label.top + label.bottom) / 2};
    SendMessageW(t, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info));
    ASSERT_EQ(info.flags, static_cast<UINT>(TVHT_ONITEMSTATEICON));
    click(t, info.pt.x, info.pt.y);
    EXPECT_EQ(image(s.strings), 2u);
    // A second click on the same spot clears the box, so the index goes from 1 to 2 and back to 1.
    click(t, info.pt.x, info.pt.y);
    EXPECT_EQ(image(s.strings), 1u);
}

TEST_F(ControlTreeViewTest, DeletingTellsOfEveryItem) {
    HWND t = tree(0);
    Sample s = sample(t);
    SendMessageW(t, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(s.drums));
    std::vector<LPARAM> params;
    for (const ListNotice& n : of({TVN_DELETEITEM})) params.push_back(n.oldParam);
    // Drums has param 1 and its children 11 and 12. A parent that frees data on TVN_DELETEITEM
    // therefore hears of the children while their branch item still exists.
    EXPECT_EQ(params, (std::vector<LPARAM>{11, 12, 1}));  // children first
    EXPECT_EQ(textOf(t, s.kick), u"?");
    EXPECT_FALSE(SendMessageW(t, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(s.drums)));
    EXPECT_EQ(kids(t, nullptr), (std::vector<std::u16string>{u"Keys", u"Strings"}));
    clearNotices();
    // Passing TVI_ROOT empties the tree and reports Keys, Piano and Strings; the root itself is no
    // item and gets no notice.
    EXPECT_TRUE(SendMessageW(t, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT)));
    EXPECT_EQ(of({TVN_DELETEITEM}).size(), 3u);
    EXPECT_EQ(SendMessageW(t, TVM_GETCOUNT, 0, 0), 0);
    // Destroying the tree tells of every item left.
    HWND gone = tree(0);
    sample(gone);
    DestroyWindow(gone);
    // Both helpers cleared the record while building this tree, so the six notices all come from
    // its destruction.
    EXPECT_EQ(of({TVN_DELETEITEM}).size(), 6u);
    // A parent that destroys the tree while hearing of a deletion is safe.
    HWND other = tree(0);
    sample(other);
    // The window is destroyed from inside its own notification, so the control must not touch its
    // items or state once the parent has answered.
    answer = [&](NMHDR* h) -> LRESULT {
        if (h->code == TVN_DELETEITEM) DestroyWindow(other);
        return 0;
    };
    SendMessageW(other, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
    EXPECT_FALSE(IsWindow(other));
}

// Orders by item param, largest first: for 2 and 4 it returns 1, which puts 4 ahead. The last
// argument is the lParam of TVSORTCB, passed through unchanged.
int CALLBACK byParamDown(LPARAM a, LPARAM b, LPARAM sort) {
    EXPECT_EQ(sort, 5);
    return a < b ? 1 : (a > b ? -1 : 0);
}

TEST_F(ControlTreeViewTest, SortingChildren) {
    HWND t = tree(0);
    HTREEITEM top = add(t, TVI_ROOT, u"Top");
    add(t, top, u"delta", 4);
    HTREEITEM b = add(t, top, u"Bravo", 2);
    add(t, top, u"charlie", 3);
    // Inserted out of order one level deeper, so that a sort of Top's children can be seen to
    // leave them alone and a recursive sort to reach them.
    add(t, b, u"z", 0);
    add(t, b, u"y", 0);
    add(t, TVI_ROOT, u"Alpha", 1);
    EXPECT_TRUE(SendMessageW(t, TVM_SORTCHILDREN, FALSE, reinterpret_cast<LPARAM>(top)));
    EXPECT_EQ(kids(t, top), (std::vector<std::u16string>{u"Bravo", u"charlie", u"delta"}));
    EXPECT_EQ(kids(t, b), (std::vector<std::u16string>{u"z", u"y"}));  // not recursive
    // The wParam asks for a recursive sort. Starting at the root, it goes through Top to Bravo's
    // children, two levels down, and turns z, y into y, z.
    SendMessageW(t, TVM_SORTCHILDREN, TRUE, reinterpret_cast<LPARAM>(TVI_ROOT));
    EXPECT_EQ(kids(t, nullptr), (std::vector<std::u16string>{u"Alpha", u"Top"}));
    EXPECT_EQ(kids(t, b), (std::vector<std::u16string>{u"y", u"z"}));
    TVSORTCB sort = {top, byParamDown, 5};
    EXPECT_TRUE(SendMessageW(t, TVM_SORTCHILDRENCB, 0, reinterpret_cast<LPARAM>(&sort)));
    EXPECT_EQ(kids(t, top), (std::vector<std::u16string>{u"delta", u"charlie", u"Bravo"}));
    // Without a compare function there is nothing to sort by, and the message fails.
    TVSORTCB none = {top, nullptr, 0};
    EXPECT_FALSE(SendMessageW(t, TVM_SORTCHILDRENCB, 0, reinterpret_cast<LPARAM>(&none)));
}

TEST_F(ControlTreeViewTest, HitTestRectanglesAndScrolling) {
    HWND t = tree(TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT, 120);
    std::vector<HTREEITEM> items;
    // Names run from "Track A" to "Track Z" and then start again, so item 26 is a second "Track
    // A". The test tells items apart by handle, not by text.
    for (int i = 0; i < 30; ++i) items.push_back(add(t, TVI_ROOT, (u"Track " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26))).c_str(), i));
    HTREEITEM child = add(t, items[0], u"Lane", 99);
    expand(t, items[0], TVE_EXPAND);
    EXPECT_NE(GetWindowLongW(t, GWL_STYLE) & WS_VSCROLL, 0);
    RECT label = rectOf(t, child);
    RECT parentLabel = rectOf(t, items[0]);
    int indent = static_cast<int>(SendMessageW(t, TVM_GETINDENT, 0, 0));
    EXPECT_EQ(label.left - parentLabel.left, indent);  // a level further in
    int h = static_cast<int>(SendMessageW(t, TVM_GETITEMHEIGHT, 0, 0));
    // The child is in the second row of an unscrolled tree, so its top equals one row height.
    EXPECT_EQ(label.top, h);
    struct Case {
        int x;
        UINT flags;
    } cases[] = {{label.left - indent - 2, TVHT_ONITEMINDENT}, {label.left + 3, TVHT_ONITEMLABEL}, {label.right + 5, TVHT_ONITEMRIGHT}};
    for (const Case& c : cases) {
        TVHITTESTINFO info = {};
        info.pt = {c.x, label.top + 2};
        EXPECT_EQ(reinterpret_cast<HTREEITEM>(SendMessageW(t, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info))), child);
        EXPECT_EQ(info.flags, c.flags) << c.x;
    }
    TVHITTESTINFO below = {};
    // The tree is created 120 pixels high, so y = 500 is under the client area.
    below.pt = {10, 500};
    SendMessageW(t, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&below));
    EXPECT_EQ(below.flags, static_cast<UINT>(TVHT_BELOW));
    // Making the last item visible scrolls it to the bottom.
    EXPECT_TRUE(SendMessageW(t, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(items.back())));
    int page = static_cast<int>(SendMessageW(t, TVM_GETVISIBLECOUNT, 0, 0));
    HTREEITEM first = next(t, TVGN_FIRSTVISIBLE);
    // With the last row at the bottom, the first shown row is the total minus the page. The child
    // occupies row 1, so later rows are one ahead of the vector: a page of 7 would give row 24,
    // which is items[23].
    int shownFirst = 31 - page;  // 31 visible rows in all
    EXPECT_EQ(first, shownFirst == 0 ? items[0] : items[static_cast<size_t>(shownFirst - 1)]);
    RECT last = rectOf(t, items.back());
    RECT rc;
    GetClientRect(t, &rc);
    EXPECT_LE(last.bottom, rc.bottom);
    SendMessageW(t, WM_VSCROLL, SB_TOP, 0);
    EXPECT_EQ(next(t, TVGN_FIRSTVISIBLE), items[0]);
    // This form of TVM_SELECTITEM scrolls the item to the top edge and does not move the caret.
    SendMessageW(t, TVM_SELECTITEM, TVGN_FIRSTVISIBLE, reinterpret_cast<LPARAM>(items[10]));
    EXPECT_EQ(next(t, TVGN_FIRSTVISIBLE), items[10]);
    EXPECT_EQ(rectOf(t, items[10]).top, 0);
}

TEST_F(ControlTreeViewTest, PaintsSelectionLinesAndImages) {
    HWND t = tree(TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT | TVS_SHOWSELALWAYS);
    HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR24, 1, 0);
    addSolid(images, RGB(220, 0, 0));
    // Set before the items are measured, because the picture takes up room to the left of each
    // label and moves the text rectangles.
    SendMessageW(t, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(images));
    Sample s = sample(t);
    expand(t, s.drums, TVE_EXPAND);
    select(t, s.snare);
    SetFocus(t);
    pump();
    RECT label = rectOf(t, s.snare);
    // The top right corner of the label box is background rather than lettering, and lies just
    // inside any focus border.
    EXPECT_EQ(DisplayGetPixel(t, label.right - 2, label.top + 1), GetSysColor(COLOR_HIGHLIGHT));
    RECT row = rectOf(t, s.keys);
    // The picture is 16 pixels wide with a gap of 2 before the label, so 8 pixels left of the text
    // is well inside it.
    EXPECT_EQ(DisplayGetPixel(t, row.left - 8, (row.top + row.bottom) / 2), RGB(220, 0, 0));  // its picture
    EXPECT_TRUE(DisplayTextLog(t)->contains(u"Snare"));
    // Without the focus the selection shows in the face colour.
    SetFocus(panel);
    pump();
    EXPECT_EQ(DisplayGetPixel(t, label.right - 2, label.top + 1), GetSysColor(COLOR_BTNFACE));
    // A drop target shows in the highlight colour whatever has the focus.
    EXPECT_TRUE(SendMessageW(t, TVM_SELECTITEM, TVGN_DROPHILITE, reinterpret_cast<LPARAM>(s.strings)));
    EXPECT_EQ(next(t, TVGN_DROPHILITE), s.strings);
    pump();
    RECT drop = rectOf(t, s.strings);
    EXPECT_EQ(DisplayGetPixel(t, drop.right - 2, drop.top + 1), GetSysColor(COLOR_HIGHLIGHT));
    // The line from Kick to Snare runs down the indent column: some of its dots are grey.
    RECT kick = rectOf(t, s.kick, FALSE);
    // Steps back over the picture and its gap, then half an indent to the middle of the column.
    // With a label at 56 and an indent of 19 this gives 56 - 18 - 9 - 1 = 28.
    int lineX = (rectOf(t, s.kick).left - 16 - 2) - static_cast<int>(SendMessageW(t, TVM_GETINDENT, 0, 0)) / 2 - 1;
    int grey = 0;
    // Searches one column to either side, so a rounding difference of a pixel in the line's place
    // does not matter. The line is dotted, so only some pixels in the row's height can be grey.
    for (int dx = -1; dx <= 1; ++dx)
        for (int y = kick.top; y < kick.bottom; ++y) grey += DisplayGetPixel(t, lineX + dx, y) == GetSysColor(COLOR_GRAYTEXT);
    EXPECT_GT(grey, 3);
    // The tree does not own its normal image list, so the list is detached before it is destroyed
    // and later painting cannot use a dead handle.
    SendMessageW(t, TVM_SETIMAGELIST, TVSIL_NORMAL, 0);
    ImageList_Destroy(images);
}

// Label editing: the owner may refuse the edit, hears the text or (abandoned) none, and keeps
// the text by answering TRUE. Enter keeps, Escape abandons, losing the focus keeps.
TEST_F(ControlTreeViewTest, LabelEditsAskTheOwnerAndEndEachWay) {
    HWND t = tree(TVS_HASBUTTONS | TVS_LINESATROOT | TVS_EDITLABELS);
    Sample s = sample(t);
    // withText separates a null text, meaning the edit was abandoned, from an empty one the user
    // really entered.
    struct Ended {
        HTREEITEM item;
        bool withText;
        std::u16string text;
    };
    std::vector<Ended> ended;
    std::vector<std::u16string> begun;
    // The handler captures these by reference, so changing them between edits changes the owner's
    // next answer without installing a new handler.
    BOOL refuse = FALSE, keep = TRUE;
    answer = [&](NMHDR* h) -> LRESULT {
        auto* di = reinterpret_cast<NMTVDISPINFOW*>(h);
        if (h->code == TVN_BEGINLABELEDITW) {
            begun.push_back(di->item.pszText ? di->item.pszText : u"");
            // The two replies have opposite senses: TRUE to the begin notice prevents the edit,
            // while TRUE to the end notice accepts the new text.
            return refuse;
        }
        if (h->code == TVN_ENDLABELEDITW) {
            ended.push_back({di->item.hItem, di->item.pszText != nullptr, di->item.pszText ? di->item.pszText : u""});
            return keep;
        }
        return 0;
    };
    auto edit = [&](HTREEITEM item) {
        return reinterpret_cast<HWND>(SendMessageW(t, TVM_EDITLABEL, 0, reinterpret_cast<LPARAM>(item)));
    };
    auto type = [&](const char16_t* text) {
        for (const char16_t* c = text; *c; ++c) DisplayChar(*c);
        pump();
    };
    auto editor = [&] { return reinterpret_cast<HWND>(SendMessageW(t, TVM_GETEDITCONTROL, 0, 0)); };

    refuse = TRUE;
    // A refused edit creates no box, so both the edit message and the query for the current box
    // give null.
    EXPECT_EQ(edit(s.keys), nullptr);
    EXPECT_EQ(editor(), nullptr);
    ASSERT_EQ(begun, std::vector<std::u16string>{u"Keys"});
    refuse = FALSE;

    // One row for each way an edit can end. Here withText tells whether the owner should be given
    // text, and after is the label expected once the owner's answer has been applied.
    struct Case {
        const char* how;
        UINT vk;        // the key that ends it, or 0 for the message, 1 for a focus change
        BOOL cancel;    // with the message
        BOOL keep;      // the owner's answer
        bool withText;
        const char16_t* after;
    };
    const Case cases[] = {
        {"Enter keeps", VK_RETURN, FALSE, TRUE, true, u"Synths"},
        {"Escape abandons", VK_ESCAPE, FALSE, TRUE, false, u"Keys"},
        {"the message keeps", 0, FALSE, TRUE, true, u"Synths"},
        {"the message abandons", 0, TRUE, TRUE, false, u"Keys"},
        {"the owner refuses the text", VK_RETURN, FALSE, FALSE, true, u"Keys"},
        {"leaving the box keeps", 1, FALSE, TRUE, true, u"Synths"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        TVITEM tv = {};
        // Earlier cases may have renamed the item to "Synths", so its label is put back to make
        // each row independent.
        tv.mask = TVIF_TEXT | TVIF_HANDLE;
        tv.hItem = s.keys;
        tv.pszText = const_cast<LPWSTR>(u"Keys");
        SendMessageW(t, TVM_SETITEM, 0, reinterpret_cast<LPARAM>(&tv));
        ended.clear();
        keep = c.keep;
        HWND box = edit(s.keys);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(editor(), box);
        EXPECT_EQ(GetFocus(), box);
        // A selection starting at 0 means the typed text replaces the old label rather than being
        // added to it, so the result is "Synths" and not "KeysSynths".
        EXPECT_EQ(LOWORD(SendMessageW(box, EM_GETSEL, 0, 0)), 0);  // the whole text chosen
        type(u"Synths");
        // Values above 1 are real virtual keys, sent to the box that has the focus; 0 and 1 choose
        // the other two endings.
        if (c.vk > 1) {
            key(c.vk);
        } else if (c.vk == 1) {
            SetFocus(panel);
        } else {
            EXPECT_TRUE(SendMessageW(t, TVM_ENDEDITLABELNOW, c.cancel, 0));
        }
        pump();
        EXPECT_FALSE(IsWindow(box));
        EXPECT_EQ(editor(), nullptr);
        // Exactly one end notice is required. Closing the box also takes the focus from it, which
        // must not count as a second ending.
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_EQ(ended[0].item, s.keys);
        EXPECT_EQ(ended[0].withText, c.withText);
        if (c.withText) {
            EXPECT_EQ(ended[0].text, u"Synths");
        }
        EXPECT_EQ(textOf(t, s.keys), c.after);
    }
    // The edited item deleted: the box goes and nobody is told of an end.
    ended.clear();
    ASSERT_NE(edit(s.strings), nullptr);
    SendMessageW(t, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(s.strings));
    EXPECT_EQ(editor(), nullptr);
    EXPECT_TRUE(ended.empty());
    // The owner deleting the item while told of the end leaves nothing behind.
    answer = [&](NMHDR* h) -> LRESULT {
        if (h->code != TVN_ENDLABELEDITW) return 0;
        // The item disappears while its own edit is finishing, and the handler then accepts the
        // edit, so the control has to cope with a label that no longer has an item.
        SendMessageW(t, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(reinterpret_cast<NMTVDISPINFOW*>(h)->item.hItem));
        return TRUE;
    };
    ASSERT_NE(edit(s.piano), nullptr);
    EXPECT_TRUE(SendMessageW(t, TVM_ENDEDITLABELNOW, TRUE, 0));
    // Piano was the only child of Keys, so an empty list proves that the deletion from inside the
    // notice took effect.
    EXPECT_EQ(kids(t, s.keys), std::vector<std::u16string>{});
    answer = nullptr;
}

// Items that ask for their text and pictures: sorted insertion sorts by the answers, and the
// picture drawn is the one answered for the item's state.
TEST_F(ControlTreeViewTest, CallbackTextSortsAndCallbackImagesDraw) {
    HWND t = tree(TVS_HASBUTTONS | TVS_LINESATROOT);
    HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR24, 2, 0);
    addSolid(images, RGB(200, 0, 0));
    addSolid(images, RGB(0, 0, 200));
    SendMessageW(t, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(images));
    // The item param is the index into this table. Slot 0 is a filler because the params start at
    // 1.
    const char16_t* names[] = {u"", u"Cello", u"Alto", u"Bass"};
    answer = [&](NMHDR* h) -> LRESULT {
        if (h->code != TVN_GETDISPINFOW) return 0;
        auto* di = reinterpret_cast<NMTVDISPINFOW*>(h);
        if (di->item.mask & TVIF_TEXT) {
            std::u16string name = names[di->item.lParam];
            // The control supplies the buffer and its size, so the name is cut to leave room for
            // the terminator.
            size_t k = std::min(name.size(), static_cast<size_t>(di->item.cchTextMax - 1));
            std::copy_n(name.begin(), k, di->item.pszText);
            di->item.pszText[k] = 0;
        }
        // Expanded items show the second picture.
        if (di->item.mask & (TVIF_IMAGE | TVIF_SELECTEDIMAGE))
            di->item.iImage = di->item.iSelectedImage = (di->item.state & TVIS_EXPANDED) ? 1 : 0;
        return 0;
    };
    HTREEITEM items[4] = {};
    for (LPARAM k = 1; k <= 3; ++k) {
        TVINSERTSTRUCT in = {};
        in.hParent = TVI_ROOT;
        in.hInsertAfter = TVI_SORT;
        in.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
        // No text is stored with the item. The owner is asked whenever it is needed, including
        // during the insertion itself, so the handler must already be in place.
        in.item.pszText = LPSTR_TEXTCALLBACK;
        in.item.iImage = in.item.iSelectedImage = I_IMAGECALLBACK;
        in.item.lParam = k;
        items[k] = reinterpret_cast<HTREEITEM>(SendMessageW(t, TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&in)));
    }
    // The items go in as Cello, Alto, Bass and come out in alphabetical order, which is possible
    // only if the control compared the answered names.
    EXPECT_EQ(kids(t, TVI_ROOT), (std::vector<std::u16string>{u"Alto", u"Bass", u"Cello"}));
    // Alto gets a child so that it can really be expanded, since the handler chooses the picture
    // from the expanded state.
    add(t, items[2], u"child");
    expand(t, items[2], TVE_EXPAND);
    pump();
    auto picture = [&](HTREEITEM item) {
        RECT r = rectOf(t, item);
        return DisplayGetPixel(t, r.left - 8, (r.top + r.bottom) / 2);
    };
    // Alto is open and shows the second, blue picture, while Bass is closed and shows the first,
    // red one.
    EXPECT_EQ(picture(items[2]), RGB(0, 0, 200));
    EXPECT_EQ(picture(items[3]), RGB(200, 0, 0));
    // The drag picture of an item: its image at the left, its label beside it.
    HIMAGELIST drag = reinterpret_cast<HIMAGELIST>(SendMessageW(t, TVM_CREATEDRAGIMAGE, 0, reinterpret_cast<LPARAM>(items[3])));
    ASSERT_NE(drag, nullptr);
    int w = 0, h = 0;
    ASSERT_TRUE(ImageList_GetIconSize(drag, &w, &h));
    RECT label = rectOf(t, items[3]);
    // The drag picture is the label's width plus 16 for the image and 2 for the gap.
    EXPECT_EQ(w, label.right - label.left + 18);
    EXPECT_EQ(h, label.bottom - label.top);
    IMAGEINFO info = {};
    ASSERT_TRUE(ImageList_GetImageInfo(drag, 0, &info));
    HDC mem = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(mem, info.hbmImage);
    EXPECT_EQ(GetPixel(mem, 8, h / 2), RGB(200, 0, 0));
    bool ink = false;
    // Starts at 20, past the image and its gap, so any window-text colour found belongs to the
    // label.
    for (int x = 20; x < w; ++x)
        for (int y = 0; y < h; ++y) ink = ink || GetPixel(mem, x, y) == GetSysColor(COLOR_WINDOWTEXT);
    EXPECT_TRUE(ink);
    // The bitmap belongs to the drag image list, so it is taken out of the DC before that list is
    // destroyed.
    SelectObject(mem, old);
    DeleteDC(mem);
    // TVM_CREATEDRAGIMAGE hands a new image list to the caller, who must destroy it; the tree's
    // own list is not affected.
    ImageList_Destroy(drag);
    // The handler refers to locals of this test, so it is removed before they go out of scope.
    answer = nullptr;
    SendMessageW(t, TVM_SETIMAGELIST, TVSIL_NORMAL, 0);
    ImageList_Destroy(images);
}

// The drag picture is drawn over the locked window and taken off with what was under it.
TEST_F(ControlTreeViewTest, ADragPictureFollowsAndLeavesNoTrace) {
    HWND t = tree(0);
    pump();
    HIMAGELIST images = ImageList_Create(8, 8, ILC_COLOR24 | ILC_MASK, 1, 0);
    addSolid(images, RGB(220, 0, 0), RGB(255, 0, 255));  // with a masked corner
    COLORREF ground = DisplayGetPixel(t, 30, 30);
    // The ground must differ from the picture's colour, or the later checks could not tell a drawn
    // picture from a restored background.
    ASSERT_NE(ground, RGB(220, 0, 0));
    ASSERT_TRUE(ImageList_BeginDrag(images, 0, 2, 2));
    ImageList_Destroy(images);  // the drag keeps its own copy
    ASSERT_TRUE(ImageList_DragEnter(t, 32, 32));
    // With the hot spot at 2, 2 and the pointer at 32, 32 the picture starts at 30, 30, so this is
    // its pixel 1, 1 and the next check reads its masked pixel 0, 0.
    EXPECT_EQ(DisplayGetPixel(t, 31, 31), RGB(220, 0, 0));
    EXPECT_EQ(DisplayGetPixel(t, 30, 30), ground);  // the masked corner shows through
    POINT at = {}, hot = {};
    EXPECT_NE(ImageList_GetDragImage(&at, &hot), nullptr);
    EXPECT_EQ(at.x, 32);
    EXPECT_EQ(hot.y, 2);
    // The picture now starts at 58, 38, so 59, 39 is again its pixel 1, 1, while the old place
    // must show the background saved from under it.
    ASSERT_TRUE(ImageList_DragMove(60, 40));
    EXPECT_EQ(DisplayGetPixel(t, 31, 31), ground);
    EXPECT_EQ(DisplayGetPixel(t, 59, 39), RGB(220, 0, 0));
    // Hiding restores the background but keeps the drag going, so showing it again needs no new
    // start.
    ImageList_DragShowNolock(FALSE);
    EXPECT_EQ(DisplayGetPixel(t, 59, 39), ground);
    ImageList_DragShowNolock(TRUE);
    ImageList_DragLeave(t);
    EXPECT_EQ(DisplayGetPixel(t, 59, 39), ground);
    ImageList_EndDrag();
    EXPECT_EQ(ImageList_GetDragImage(nullptr, nullptr), nullptr);
    // Once the drag has ended there is no picture to report or move, and both calls say so.
    EXPECT_FALSE(ImageList_DragMove(10, 10));
}

// The system arrow and no-entry pictures go into an image list with their clear parts, and a
// drag carries one of them on its picture, hot spot on hot spot, the next replacing the last.
TEST_F(ControlTreeViewTest, ADragCarriesTheChosenPointerPicture) {
    HWND t = tree(0);
    pump();
    const COLORREF ground = DisplayGetPixel(t, 30, 30);
    HIMAGELIST pointers = ImageList_Create(32, 32, ILC_COLOR24 | ILC_MASK, 2, 0);
    // Icons are appended, so the returned indexes 0 and 1 are the ones used below to choose a
    // pointer picture.
    ASSERT_EQ(ImageList_AddIcon(pointers, reinterpret_cast<HICON>(LoadCursorW(nullptr, IDC_ARROW))), 0);
    ASSERT_EQ(ImageList_AddIcon(pointers, reinterpret_cast<HICON>(LoadCursorW(nullptr, IDC_NO))), 1);
    EXPECT_EQ(ImageList_AddIcon(pointers, reinterpret_cast<HICON>(LoadCursorW(nullptr, IDC_WAIT))), -1);  // no picture
    EXPECT_EQ(ImageList_GetImageCount(pointers), 2);
    ICONINFO info = {};
    ASSERT_TRUE(GetIconInfo(reinterpret_cast<HICON>(LoadCursorW(nullptr, IDC_NO)), &info));
    EXPECT_EQ(info.xHotspot, 15u);
    // GetIconInfo creates both bitmaps for the caller, who must delete them.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);

    HIMAGELIST images = ImageList_Create(8, 8, ILC_COLOR24 | ILC_MASK, 1, 0);
    addSolid(images, RGB(220, 0, 0));
    ASSERT_TRUE(ImageList_BeginDrag(images, 0, 2, 2));
    ImageList_Destroy(images);
    // The list holds two pictures, so index 5 is refused and the drag stays without a pointer
    // picture.
    EXPECT_FALSE(ImageList_SetDragCursorImage(pointers, 5, 0, 0));
    ASSERT_TRUE(ImageList_SetDragCursorImage(pointers, 0, 0, 0));
    ASSERT_TRUE(ImageList_DragEnter(t, 32, 32));
    // The dragged picture covers 30 to 37 both ways, and the arrow's square starts at 32, 32 on
    // top of it. The points below pick places where just one of the two, or neither, is drawn.
    EXPECT_EQ(DisplayGetPixel(t, 32, 32), RGB(0, 0, 0));        // the arrow's tip on the pointer
    EXPECT_EQ(DisplayGetPixel(t, 33, 40), RGB(255, 255, 255));  // inside the arrow, below the picture
    EXPECT_EQ(DisplayGetPixel(t, 36, 31), RGB(220, 0, 0));      // the picture beside the tip
    EXPECT_EQ(DisplayGetPixel(t, 50, 33), ground);              // clear beside the arrow
    POINT at = {}, hot = {};
    ImageList_GetDragImage(&at, &hot);
    // The combined hot spot is the larger of the two offsets, here 2 from the picture and 0 from
    // the arrow.
    EXPECT_EQ(hot.x, 2);

    // The no-entry sign, centred on the pointer, takes the arrow's place while shown.
    ASSERT_TRUE(ImageList_SetDragCursorImage(pointers, 1, 15, 15));
    ImageList_GetDragImage(&at, &hot);
    EXPECT_EQ(hot.x, 15);
    EXPECT_EQ(DisplayGetPixel(t, 32, 32), RGB(0xC0, 0, 0));
    EXPECT_EQ(DisplayGetPixel(t, 31, 35), RGB(255, 255, 255));  // over the red picture
    // This point was white inside the arrow a moment ago, so finding the sign's red shows that the
    // pointer picture was replaced and not drawn on top of the old one.
    EXPECT_EQ(DisplayGetPixel(t, 33, 40), RGB(0xC0, 0, 0));      // the ring where the arrow was
    EXPECT_EQ(DisplayGetPixel(t, 20, 20), ground);               // outside the ring
    ImageList_DragLeave(t);
    ImageList_EndDrag();
    // The points were covered by the arrow, the sign or the picture, and all must be background
    // again once the drag has left.
    for (POINT p : {POINT{32, 32}, POINT{33, 40}, POINT{31, 35}}) EXPECT_EQ(DisplayGetPixel(t, p.x, p.y), ground);
    // The list and the index are still valid here, so the refusal comes from there being no drag
    // to attach the picture to.
    EXPECT_FALSE(ImageList_SetDragCursorImage(pointers, 0, 0, 0));  // no drag
    ImageList_Destroy(pointers);
}

}  // namespace
