/*
 * Exercises the toolbar control from its messages to its pixels: layout, button states, clicks,
 * drop-downs, custom drawing, pictures and tooltips. Most tests start from one standard bar of
 * seven buttons, built and laid out by the fixture, with the notices of its creation cleared.
 * Simulated mouse input then goes in, and results are read from the parent's message log, from the
 * list of notices, from the control's answers or from the display. Tests that need replies set the
 * answer or hook callback, and the tooltip tests advance a virtual clock past the delay.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/user/CommCtrl.h"
#include "platform/win/Module.h"
#include "platform/win/Time.h"
#include "tests/platform/user/ListControlFixture.h"
#include "tests/support/DisplayLogs.h"
#include "tests/support/VirtualClock.h"

using namespace talvotest;

namespace {

// Command ids are distinct and not zero, because the separator in the standard bar carries 0.
constexpr int kNew = 101, kOpen = 102, kLoop = 103, kRead = 104, kWrite = 105, kMenu = 106;

// dwData is ten times the id, so a test can tell that a button's data came back whole: id 200
// gives 2000. A text of -1 means none; other values index the strings added to the bar.
TBBUTTON button(int image, int id, BYTE style, BYTE state = TBSTATE_ENABLED, INT_PTR text = -1) {
    TBBUTTON b = {};
    b.iBitmap = image;
    b.idCommand = id;
    b.fsState = state;
    b.fsStyle = style;
    b.dwData = static_cast<DWORD_PTR>(id * 10);
    b.iString = text;
    return b;
}

// Tooltip delays run on the virtual clock while one of these lives.
struct VirtualClock {
    VirtualClock() { TalvoClockUseVirtual(true); }
    ~VirtualClock() { TalvoClockUseVirtual(false); }
};

class ControlToolbarTest : public ListControlFixture {
protected:
    // Builds the standard bar. By index it holds kNew 0, kOpen 1, the separator 2, kLoop 3, kRead
    // 4, kWrite 5 and kMenu 6. It is created with no size because TB_AUTOSIZE gives it one once
    // the buttons are there.
    HWND toolbar(DWORD style, DWORD ex = 0) {
        HWND t = make(TOOLBARCLASSNAME, u"", WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, panel, 51);
        // The control must know the size of TBBUTTON before it reads an array of them, so this
        // comes ahead of TB_ADDBUTTONS.
        SendMessageW(t, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
        SendMessageW(t, TB_SETEXTENDEDSTYLE, 0, ex);
        TBBUTTON buttons[] = {
            button(0, kNew, BTNS_BUTTON),      button(1, kOpen, BTNS_BUTTON), button(0, 0, BTNS_SEP),
            button(2, kLoop, BTNS_CHECK),      button(3, kRead, BTNS_CHECKGROUP),
            button(4, kWrite, BTNS_CHECKGROUP), button(5, kMenu, BTNS_DROPDOWN),
        };
        SendMessageW(t, TB_ADDBUTTONS, std::size(buttons), reinterpret_cast<LPARAM>(buttons));
        SendMessageW(t, TB_AUTOSIZE, 0, 0);
        pump();
        // Creation and first layout send notices of their own; dropping them lets the tests
        // compare exact lists.
        clearNotices();
        return t;
    }
    // Looks a button up by index, separators counted. The rectangle stays all zero if the control
    // refuses, as it does for a hidden button.
    static RECT rectOf(HWND t, int index) {
        RECT r = {};
        SendMessageW(t, TB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&r));
        return r;
    }
    // Looks a button up by command id, which stays valid when buttons are inserted or hidden
    // before it.
    static RECT rectOfId(HWND t, int id) {
        RECT r = {};
        SendMessageW(t, TB_GETRECT, id, reinterpret_cast<LPARAM>(&r));
        return r;
    }
    void clickId(HWND t, int id, int dx = 0) {
        RECT r = rectOfId(t, id);
        click(t, (r.left + r.right) / 2 + dx, (r.top + r.bottom) / 2);
    }
    // Collects the command ids the panel received, in order, since the log was last cleared. The
    // check inside reports a wrong notification code without stopping the collection.
    std::vector<int> commands() const {
        std::vector<int> out;
        for (const Seen& s : log())
            if (s.hwnd == panel && s.message == WM_COMMAND) {
                EXPECT_EQ(HIWORD(s.wParam), BN_CLICKED);
                out.push_back(LOWORD(s.wParam));
            }
        return out;
    }
    static bool checked(HWND t, int id) { return SendMessageW(t, TB_ISBUTTONCHECKED, id, 0) != 0; }
};

TEST_F(ControlToolbarTest, ButtonsByMessage) {
    HWND t = toolbar(0);
    EXPECT_EQ(SendMessageW(t, TB_BUTTONCOUNT, 0, 0), 7);
    // The separator takes an index too, which is why the third real button is at 3.
    EXPECT_EQ(SendMessageW(t, TB_COMMANDTOINDEX, kLoop, 0), 3);
    EXPECT_EQ(SendMessageW(t, TB_COMMANDTOINDEX, 999, 0), -1);
    // Side by side, the separator 8 pixels wide; 16 x 15 pictures make 23 x 22 buttons.
    RECT a = rectOf(t, 0), b = rectOf(t, 1), sep = rectOf(t, 2), c = rectOf(t, 3);
    // Seven pixels are added each way: 16 + 7 = 23 wide and 15 + 7 = 22 high.
    EXPECT_EQ(a.right - a.left, 23);
    EXPECT_EQ(a.bottom - a.top, 22);
    EXPECT_EQ(b.left, a.right);
    EXPECT_EQ(sep.right - sep.left, 8);
    EXPECT_EQ(c.left, sep.right);
    EXPECT_EQ(SendMessageW(t, TB_GETBUTTONSIZE, 0, 0), MAKELONG(23, 22));
    // Autosize puts the bar across the top of its parent.
    RECT wr, pr;
    GetWindowRect(t, &wr);
    GetClientRect(panel, &pr);
    POINT origin = {0, 0};
    ClientToScreen(panel, &origin);
    EXPECT_EQ(wr.left, origin.x);
    EXPECT_EQ(wr.top, origin.y);
    EXPECT_EQ(wr.right - wr.left, pr.right);
    // Only a lower bound, since the bar may be taller than its buttons; this one is created
    // without CCS_NODIVIDER.
    EXPECT_GE(wr.bottom - wr.top, 22);
    // States.
    EXPECT_TRUE(SendMessageW(t, TB_ISBUTTONENABLED, kOpen, 0));
    EXPECT_TRUE(SendMessageW(t, TB_ENABLEBUTTON, kOpen, FALSE));
    EXPECT_FALSE(SendMessageW(t, TB_ISBUTTONENABLED, kOpen, 0));
    EXPECT_TRUE(SendMessageW(t, TB_CHECKBUTTON, kLoop, TRUE));
    EXPECT_TRUE(checked(t, kLoop));
    EXPECT_EQ(SendMessageW(t, TB_GETSTATE, kLoop, 0), TBSTATE_ENABLED | TBSTATE_CHECKED);
    // TB_SETSTATE replaces the whole state, so passing TBSTATE_ENABLED alone also clears the
    // check.
    EXPECT_TRUE(SendMessageW(t, TB_SETSTATE, kLoop, TBSTATE_ENABLED));
    EXPECT_FALSE(checked(t, kLoop));
    EXPECT_EQ(SendMessageW(t, TB_GETSTATE, 999, 0), -1);
    EXPECT_FALSE(SendMessageW(t, TB_ENABLEBUTTON, 999, TRUE));
    // A hidden button takes no room.
    SendMessageW(t, TB_HIDEBUTTON, kNew, TRUE);
    // With kNew hidden the next button moves to the left edge, and asking for the hidden one's
    // rectangle fails.
    EXPECT_EQ(rectOf(t, 1).left, 0);
    EXPECT_FALSE(SendMessageW(t, TB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&a)));
    SendMessageW(t, TB_HIDEBUTTON, kNew, FALSE);
    // Insert and delete.
    TBBUTTON extra = button(6, 200, BTNS_BUTTON);
    // Inserting at 1 pushes kOpen from 1 to 2. Deleting the same index restores the order, and the
    // refused deletion at 50 leaves the count at 7.
    EXPECT_TRUE(SendMessageW(t, TB_INSERTBUTTON, 1, reinterpret_cast<LPARAM>(&extra)));
    EXPECT_EQ(SendMessageW(t, TB_COMMANDTOINDEX, kOpen, 0), 2);
    TBBUTTON got = {};
    ASSERT_TRUE(SendMessageW(t, TB_GETBUTTON, 1, reinterpret_cast<LPARAM>(&got)));
    EXPECT_EQ(got.idCommand, 200);
    EXPECT_EQ(got.dwData, 2000u);
    EXPECT_TRUE(SendMessageW(t, TB_DELETEBUTTON, 1, 0));
    EXPECT_FALSE(SendMessageW(t, TB_DELETEBUTTON, 50, 0));
    EXPECT_EQ(SendMessageW(t, TB_BUTTONCOUNT, 0, 0), 7);
    // A set size applies to every button.
    SendMessageW(t, TB_SETBUTTONSIZE, 0, MAKELONG(30, 28));
    // The second button starts where the first one ends, so its left edge of 30 shows the new
    // width of its neighbour.
    EXPECT_EQ(rectOf(t, 1).left, 30);
    EXPECT_EQ(rectOf(t, 1).bottom - rectOf(t, 1).top, 28);
}

TEST_F(ControlToolbarTest, ClicksSendCommandsAndCheckButtonsStayDown) {
    HWND t = toolbar(TBSTYLE_FLAT);
    clickId(t, kNew);
    EXPECT_EQ(commands(), std::vector<int>{kNew});
    auto clicks = of({NM_CLICK});
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].itemId, static_cast<DWORD_PTR>(kNew));
    EXPECT_EQ(clicks[0].from, t);
    // The command comes after NM_CLICK.
    size_t clickAt = 0, commandAt = 0;
    // Positions are stored as index plus one, so that 0 can mean nothing found yet. The first
    // notification is kept, but the last command.
    for (size_t i = 0; i < log().size(); ++i) {
        if (log()[i].hwnd != panel) continue;
        if (log()[i].message == WM_NOTIFY && reinterpret_cast<NMHDR*>(log()[i].lParam) && !clickAt) clickAt = i + 1;
        if (log()[i].message == WM_COMMAND) commandAt = i + 1;
    }
    EXPECT_LT(clickAt, commandAt);
    clearNotices();
    // Disabled buttons do nothing.
    SendMessageW(t, TB_ENABLEBUTTON, kOpen, FALSE);
    clickId(t, kOpen);
    EXPECT_TRUE(commands().empty());
    // Check buttons toggle; a check group keeps one down.
    clickId(t, kLoop);
    EXPECT_TRUE(checked(t, kLoop));
    clickId(t, kLoop);
    EXPECT_FALSE(checked(t, kLoop));
    // kRead and kWrite are neighbours in one check group, so pressing either one releases the
    // other.
    clickId(t, kRead);
    EXPECT_TRUE(checked(t, kRead));
    clickId(t, kWrite);
    EXPECT_TRUE(checked(t, kWrite));
    EXPECT_FALSE(checked(t, kRead));
    clickId(t, kWrite);
    EXPECT_TRUE(checked(t, kWrite));  // clicking the one that is down keeps it down
    SendMessageW(t, TB_CHECKBUTTON, kRead, TRUE);
    EXPECT_FALSE(checked(t, kWrite));
    // Five clicks, five commands: a click on the button already down still reports. The check set
    // by TB_CHECKBUTTON adds nothing, though it did release kWrite.
    EXPECT_EQ(commands(), (std::vector<int>{kLoop, kLoop, kRead, kWrite, kWrite}));
    // Pressed, then let go elsewhere: no command, and the button comes back up.
    clearNotices();
    RECT r = rectOfId(t, kNew);
    // The bar has to follow the mouse beyond its own edge while the button is held. The pressed
    // state must already drop on the move, before the release.
    press(t, r.left + 5, r.top + 5);
    EXPECT_TRUE(SendMessageW(t, TB_ISBUTTONPRESSED, kNew, 0));
    moveMouse(t, r.left + 5, r.bottom + 40);
    EXPECT_FALSE(SendMessageW(t, TB_ISBUTTONPRESSED, kNew, 0));
    release(t, r.left + 5, r.bottom + 40);
    EXPECT_TRUE(commands().empty());
    // Flat buttons light up under the mouse.
    moveMouse(t, r.left + 5, r.top + 5);
    // The hot item is reported as an index, so 0 is kNew and not an absence.
    EXPECT_EQ(SendMessageW(t, TB_GETHOTITEM, 0, 0), 0);
}

TEST_F(ControlToolbarTest, DropDownButtons) {
    // Without drop-down arrows the whole button drops down, with no command.
    HWND t = toolbar(0);
    clickId(t, kMenu);
    auto drops = of({TBN_DROPDOWN});
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0].item, kMenu);
    EXPECT_TRUE(commands().empty());
    // Removed before the second bar is built, because both would have the same parent, place and
    // id.
    DestroyWindow(t);
    // With them, the face is a button and the arrow drops down.
    HWND arrows = toolbar(0, TBSTYLE_EX_DRAWDDARROWS);
    RECT r = rectOfId(arrows, kMenu);
    // The arrow adds 14 pixels to the 23 of the face. A click at left + 5 therefore falls on the
    // face, and one at right - 4 on the arrow.
    EXPECT_EQ(r.right - r.left, 23 + 14);
    click(arrows, r.left + 5, (r.top + r.bottom) / 2);
    EXPECT_EQ(commands(), std::vector<int>{kMenu});
    EXPECT_TRUE(of({TBN_DROPDOWN}).empty());
    clearNotices();
    click(arrows, r.right - 4, (r.top + r.bottom) / 2);
    EXPECT_EQ(of({TBN_DROPDOWN}).size(), 1u);
    EXPECT_TRUE(commands().empty());
    // An answer of TBDDRET_TREATPRESSED makes it a click after all.
    clearNotices();
    // The reply is given for TBN_DROPDOWN alone; other notices get 0, so their default handling is
    // not disturbed.
    answer = [](NMHDR* h) -> LRESULT { return h->code == TBN_DROPDOWN ? TBDDRET_TREATPRESSED : 0; };
    click(arrows, r.right - 4, (r.top + r.bottom) / 2);
    EXPECT_EQ(commands(), std::vector<int>{kMenu});
}

TEST_F(ControlToolbarTest, CustomDrawStagesAndSkippedButtons) {
    // Each stage is sent only if the one before asked for it. The first reply asks for the items
    // and the final stage; an item's reply asks for its own second stage. Skipping the default for
    // kOpen leaves the blue fill as its whole picture and gives it no post-paint.
    answer = [](NMHDR* h) -> LRESULT {
        if (h->code != NM_CUSTOMDRAW) return 0;
        auto* cd = reinterpret_cast<NMTBCUSTOMDRAW*>(h);
        if (cd->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT;
        if (cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT && cd->nmcd.dwItemSpec == kOpen) {
            HBRUSH b = CreateSolidBrush(RGB(0, 120, 255));
            FillRect(cd->nmcd.hdc, &cd->nmcd.rc, b);
            DeleteObject(b);
            return CDRF_SKIPDEFAULT;
        }
        if (cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) return CDRF_NOTIFYPOSTPAINT;
        return CDRF_DODEFAULT;
    };
    HWND t = toolbar(TBSTYLE_FLAT);
    // Gives one button a checked state, to be looked for in the item state of its notice.
    SendMessageW(t, TB_CHECKBUTTON, kLoop, TRUE);
    clearNotices();
    // Marks the whole bar for painting after the notices were cleared, so the pump produces one
    // full pass to compare.
    InvalidateRect(t, nullptr, TRUE);
    pump();
    std::vector<std::pair<DWORD, DWORD_PTR>> stages;
    for (const ListNotice& n : of({NM_CUSTOMDRAW})) stages.push_back({n.stage, n.itemId});
    std::vector<std::pair<DWORD, DWORD_PTR>> expected = {{CDDS_PREPAINT, 0}};
    // The separator is left out because it gets no item stages. kOpen has a single entry, as its
    // reply skipped the rest; the stages of the bar itself carry item 0.
    for (int id : {kNew, kOpen, kLoop, kRead, kWrite, kMenu}) {
        expected.push_back({CDDS_ITEMPREPAINT, id});
        if (id != kOpen) expected.push_back({CDDS_ITEMPOSTPAINT, id});
    }
    expected.push_back({CDDS_POSTPAINT, 0});
    EXPECT_EQ(stages, expected);
    for (const ListNotice& n : of({NM_CUSTOMDRAW}))
        if (n.stage == CDDS_ITEMPREPAINT && n.itemId == static_cast<DWORD_PTR>(kLoop)) {
            EXPECT_NE(n.itemState & CDIS_CHECKED, 0u);
        }
    RECT r = rectOfId(t, kOpen);
    // The blue is read back from the middle of the button, where a default picture drawn
    // afterwards would have covered it.
    EXPECT_EQ(DisplayGetPixel(t, (r.left + r.right) / 2, (r.top + r.bottom) / 2), RGB(0, 120, 255));
}

TEST_F(ControlToolbarTest, PicturesFromAddedBitmaps) {
    HWND t = make(TOOLBARCLASSNAME, u"", WS_CHILD | WS_VISIBLE | CCS_NODIVIDER, 0, 0, 0, 0, panel, 52);
    // Two 16 x 15 pictures: red and green squares on light grey.
    HDC screenDc = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screenDc);
    HBITMAP strip = CreateCompatibleBitmap(screenDc, 32, 15);
    HGDIOBJ old = SelectObject(dc, strip);
    // Both squares sit in the same place within their picture: the second is the first moved right
    // by 16, from 4 to 20 and from 12 to 28.
    RECT all = {0, 0, 32, 15}, left = {4, 4, 12, 11}, right = {20, 4, 28, 11};
    HBRUSH grey = CreateSolidBrush(RGB(192, 192, 192)), red = CreateSolidBrush(RGB(255, 0, 0)),
           green = CreateSolidBrush(RGB(0, 160, 0));
    FillRect(dc, &all, grey);
    FillRect(dc, &left, red);
    FillRect(dc, &right, green);
    for (HBRUSH b : {grey, red, green}) DeleteObject(b);
    // The strip must leave the memory DC before the bar uses it, since a bitmap can be selected
    // into only one DC at a time.
    SelectObject(dc, old);
    DeleteDC(dc);
    ReleaseDC(nullptr, screenDc);
    // With a null instance, nID is taken as a bitmap handle and not as a resource id.
    TBADDBITMAP add = {nullptr, reinterpret_cast<UINT_PTR>(strip)};
    // The answer is the index of the first picture added: 0, then 2 because two are already there.
    // The failures below give -1.
    EXPECT_EQ(SendMessageW(t, TB_ADDBITMAP, 2, reinterpret_cast<LPARAM>(&add)), 0);
    EXPECT_EQ(SendMessageW(t, TB_ADDBITMAP, 2, reinterpret_cast<LPARAM>(&add)), 2);  // appended
    TBADDBITMAP system = {HINST_COMMCTRL, 0};
    EXPECT_EQ(SendMessageW(t, TB_ADDBITMAP, 15, reinterpret_cast<LPARAM>(&system)), -1);  // not in this layer
    TBADDBITMAP missing = {GetModuleHandleW(nullptr), 4321};
    EXPECT_EQ(SendMessageW(t, TB_ADDBITMAP, 1, reinterpret_cast<LPARAM>(&missing)), -1);  // no such resource
    EXPECT_EQ(SendMessageW(t, TB_ADDBITMAP, 1, 0), -1);
    // Deleted before the buttons exist, so the colours checked below cannot depend on this handle.
    DeleteObject(strip);
    TBBUTTON buttons[] = {button(0, kNew, BTNS_BUTTON), button(1, kOpen, BTNS_BUTTON)};
    SendMessageW(t, TB_ADDBUTTONS, 2, reinterpret_cast<LPARAM>(buttons));
    SendMessageW(t, TB_AUTOSIZE, 0, 0);
    pump();
    RECT a = rectOf(t, 0), b = rectOf(t, 1);
    POINT ca = {(a.left + a.right) / 2, (a.top + a.bottom) / 2}, cb = {(b.left + b.right) / 2, (b.top + b.bottom) / 2};
    EXPECT_EQ(DisplayGetPixel(t, ca.x, ca.y), RGB(255, 0, 0));
    EXPECT_EQ(DisplayGetPixel(t, cb.x, cb.y), RGB(0, 160, 0));
    // Three pixels in is where a 16-pixel picture starts in a 23-pixel button, so this reads the
    // picture's own light grey margin and not the button around it.
    EXPECT_EQ(DisplayGetPixel(t, a.left + 3, a.top + 3), GetSysColor(COLOR_BTNFACE));  // the grey is see-through
    // A disabled button's picture is grey.
    SendMessageW(t, TB_ENABLEBUTTON, kNew, FALSE);
    pump();
    COLORREF dim = DisplayGetPixel(t, ca.x, ca.y);
    // Equal red, green and blue mean no hue is left; this spot was pure red while the button was
    // enabled.
    EXPECT_EQ(GetRValue(dim), GetGValue(dim));
    EXPECT_EQ(GetGValue(dim), GetBValue(dim));
    // Texts from TB_ADDSTRING make the buttons taller and show.
    EXPECT_EQ(SendMessageW(t, TB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Save\0Load\0")), 0);
    TBBUTTON texted = button(0, kLoop, BTNS_BUTTON, TBSTATE_ENABLED, 1);
    SendMessageW(t, TB_ADDBUTTONS, 1, reinterpret_cast<LPARAM>(&texted));
    pump();
    // The first button has no text, yet it must grow as well, because the height is shared by the
    // bar.
    EXPECT_GT(rectOf(t, 0).bottom - rectOf(t, 0).top, 22);
    EXPECT_TRUE(DisplayTextLog(t)->contains(u"Load"));
}

TEST_F(ControlToolbarTest, ImageListsSizeButtonsAndNarrowBarsWrap) {
    HWND t = toolbar(0);
    HIMAGELIST big = ImageList_Create(24, 24, ILC_COLOR24, 4, 0);
    EXPECT_EQ(SendMessageW(t, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(big)), 0);
    EXPECT_EQ(reinterpret_cast<HIMAGELIST>(SendMessageW(t, TB_GETIMAGELIST, 0, 0)), big);
    // The same seven pixels of padding apply to the larger pictures: 24 + 7 = 31 both ways.
    EXPECT_EQ(SendMessageW(t, TB_GETBUTTONSIZE, 0, 0), MAKELONG(31, 31));
    EXPECT_EQ(rectOf(t, 1).left, 31);
    // Removing the list hands it back, and the test destroys it, as the bar does not own it.
    EXPECT_EQ(reinterpret_cast<HIMAGELIST>(SendMessageW(t, TB_SETIMAGELIST, 0, 0)), big);
    ImageList_Destroy(big);
    // A wrapping bar kept 60 pixels wide puts two buttons on a row.
    HWND narrow = make(TOOLBARCLASSNAME, u"", WS_CHILD | WS_VISIBLE | TBSTYLE_WRAPABLE | CCS_NOPARENTALIGN | CCS_NORESIZE,
                       0, 100, 60, 200, panel, 54);
    TBBUTTON buttons[] = {button(0, kNew, BTNS_BUTTON), button(1, kOpen, BTNS_BUTTON), button(2, kLoop, BTNS_BUTTON),
                          button(3, kRead, BTNS_BUTTON), button(4, kWrite, BTNS_BUTTON)};
    SendMessageW(narrow, TB_ADDBUTTONS, 5, reinterpret_cast<LPARAM>(buttons));
    SendMessageW(narrow, TB_AUTOSIZE, 0, 0);
    EXPECT_EQ(SendMessageW(narrow, TB_GETROWS, 0, 0), 3);
    EXPECT_EQ(rectOf(narrow, 2).left, 0);
    EXPECT_EQ(rectOf(narrow, 2).top, rectOf(narrow, 0).bottom);
    RECT wr;
    GetWindowRect(narrow, &wr);
    EXPECT_EQ(wr.right - wr.left, 60);  // CCS_NORESIZE keeps its size
    EXPECT_EQ(wr.bottom - wr.top, 200);
}

TEST_F(ControlToolbarTest, TooltipsAskTheParentForButtonTexts) {
    // Started before the bar is made, so the delay of its tooltip runs on virtual time from the
    // outset.
    VirtualClock clock;
    HWND t = toolbar(TBSTYLE_TOOLTIPS);
    HWND tips = reinterpret_cast<HWND>(SendMessageW(t, TB_GETTOOLTIPS, 0, 0));
    ASSERT_TRUE(IsWindow(tips));
    EXPECT_EQ(SendMessageW(tips, TTM_GETTOOLCOUNT, 0, 0), 6);  // every button but the separator
    UINT_PTR askedFor = 0;
    answer = [&](NMHDR* h) -> LRESULT {
        if (h->code != TTN_GETDISPINFOW) return 0;
        // The bar registers each tool under the button's command id, so the request names the
        // button without any lookup.
        askedFor = h->idFrom;
        auto* d = reinterpret_cast<NMTTDISPINFOW*>(h);
        std::memcpy(d->szText, u"Loop playback", sizeof(u"Loop playback"));
        return 0;
    };
    RECT r = rectOfId(t, kLoop);
    moveMouse(t, r.left + 4, r.top + 4);
    TalvoClockAdvance(GetDoubleClickTime());
    pump();
    EXPECT_EQ(askedFor, static_cast<UINT_PTR>(kLoop));
    EXPECT_TRUE(IsWindowVisible(tips));
    EXPECT_TRUE(DisplayTextLog(tips)->contains(u"Loop playback"));
    // The toolbar's tip goes with it.
    DestroyWindow(t);
    EXPECT_FALSE(IsWindow(tips));
}

TEST_F(ControlToolbarTest, AnAnsiParentIsAskedInItsCharacterSet) {
    VirtualClock clock;
    HWND t = toolbar(TBSTYLE_TOOLTIPS);
    HWND tips = reinterpret_cast<HWND>(SendMessageW(t, TB_GETTOOLTIPS, 0, 0));
    UINT asked = 0;
    // The hook already installed is copied into inner before this one replaces it, and other
    // messages are passed on, so the fixture goes on recording. The format reply returns early,
    // while the text request is filled in and then still recorded.
    hook() = [&, inner = hook()](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool* handled) -> LRESULT {
        if (hwnd == panel && message == WM_NOTIFYFORMAT) {
            *handled = true;
            return 1;  // NFR_ANSI
        }
        if (hwnd == panel && message == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == TTN_GETDISPINFOA) {
            asked = TTN_GETDISPINFOA;
            // Five bytes are the four letters and the terminating null.
            std::memcpy(reinterpret_cast<NMTTDISPINFOA*>(lParam)->szText, "Open", 5);
        }
        return inner(hwnd, message, wParam, lParam, handled);
    };
    RECT r = rectOfId(t, kOpen);
    moveMouse(t, r.left + 4, r.top + 4);
    TalvoClockAdvance(GetDoubleClickTime());
    pump();
    EXPECT_EQ(asked, static_cast<UINT>(TTN_GETDISPINFOA));
    EXPECT_TRUE(DisplayTextLog(tips)->contains(u"Open"));
}

TEST_F(ControlToolbarTest, ToolbarCreatedWithTooltipsTellsTheParent) {
    // Created directly, because toolbar() clears the notices at its end and would discard the very
    // one this test looks for.
    HWND t = make(TOOLBARCLASSNAME, u"", WS_CHILD | WS_VISIBLE | TBSTYLE_TOOLTIPS, 0, 0, 0, 0, panel, 53);
    bool told = false;
    for (const ListNotice& n : listNotices) told |= n.code == static_cast<UINT>(NM_TOOLTIPSCREATED) && n.from == t;
    EXPECT_TRUE(told);
}

}  // namespace
