/*
 * Tests combo boxes by message, mouse and keyboard: their items and selection, the order of their
 * notifications, where the list opens, and what field, drop button and list draw. combo() makes
 * the box with its items and clears the log, so codes() lists only the notifications the test
 * causes. dropped() finds the open list by looking at the screen under the box, so the list tests
 * work on a window that is really shown. Keys go to whichever window has the focus, and their
 * effects are read after a pump, which key() does itself. One test also wraps an edit field
 * through a window hook and shares a global map with its callbacks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "platform/gdi/Surface.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/Hook.h"
#include "platform/win/Thread.h"
#include "tests/platform/user/WindowFixture.h"
#include "tests/support/DisplayLogs.h"

using namespace talvotest;

namespace {

class ControlComboBoxTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        parent = make(kPlainClass, u"Panel", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 400, 300);
        pump();
        clearLog();
    }
    // The 120 of height is for box and list together; the closed box is far lower. The log is
    // cleared last, which also drops whatever making and filling the box sent to the parent.
    HWND combo(DWORD style, std::initializer_list<const char16_t*> items) {
        HWND c = make(u"COMBOBOX", u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | style, 10, 10, 150, 120, parent, 8);
        for (auto* s : items) SendMessageW(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
        clearLog();
        return c;
    }
    std::u16string text(HWND c) {
        WCHAR buffer[64] = {};
        GetWindowTextW(c, buffer, 64);
        return buffer;
    }
    void key(UINT vk) {
        DisplayKeyDown(vk);
        DisplayKeyUp(vk);
        pump();
    }
    // Keeps the high word, the notification code, in the order received. The control id is not
    // looked at, so a test should have one combo box talking at a time.
    std::vector<int> codes() {
        std::vector<int> out;
        for (const Seen& s : only(WM_COMMAND, parent)) out.push_back(HIWORD(s.wParam));
        return out;
    }
    // The drop-down list: the list box just under the combo box, if one is shown there.
    HWND dropped(HWND c) {
        RECT rc;
        GetWindowRect(c, &rc);
        // Probes 10 pixels in and 5 below the box, so a list opened above the field is not found
        // here; the test for that case does its own probing.
        HWND w = WindowFromPoint({rc.left + 10, rc.bottom + 5});
        WCHAR name[16] = {};
        GetClassNameW(w, name, 16);
        return std::u16string(name) == u"ListBox" ? w : nullptr;
    }
    HWND parent = nullptr;
};

TEST_F(ControlComboBoxTest, ItemsAndSelectionByMessage) {
    HWND c = combo(CBS_DROPDOWNLIST | CBS_SORT, {u"Piano", u"Bass", u"Drums"});
    EXPECT_EQ(SendMessageW(c, CB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessageW(c, CB_GETCURSEL, 0, 0), CB_ERR);
    WCHAR buffer[16];
    // CBS_SORT has put the items in the order Bass 0, Drums 1, Piano 2. The 4 returned is the
    // length of "Bass" without its terminator.
    EXPECT_EQ(SendMessageW(c, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(buffer)), 4);
    EXPECT_EQ(std::u16string(buffer), u"Bass");
    EXPECT_EQ(SendMessageW(c, CB_GETLBTEXTLEN, 2, 0), 5);
    EXPECT_EQ(SendMessageW(c, CB_GETLBTEXTLEN, 3, 0), CB_ERR);
    EXPECT_EQ(SendMessageW(c, CB_SETCURSEL, 1, 0), 1);
    EXPECT_EQ(text(c), u"Drums");
    // Matches the start of an item, whatever the case, and -1 means from the top: "pi" finds Piano
    // at 2. The exact search further down also ignores case but needs the whole text.
    EXPECT_EQ(SendMessageW(c, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"pi")), 2);
    EXPECT_EQ(text(c), u"Piano");
    EXPECT_EQ(SendMessageW(c, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"bass")), 0);
    EXPECT_EQ(SendMessageW(c, CB_SETITEMDATA, 1, 42), TRUE);
    EXPECT_EQ(SendMessageW(c, CB_GETITEMDATA, 1, 0), 42);
    // With three items index 7 does not exist, and the failure is reported by CB_ERR.
    EXPECT_EQ(SendMessageW(c, CB_SETCURSEL, 7, 0), CB_ERR);
    EXPECT_TRUE(codes().empty());  // nothing is told about changes made by message
    SendMessageW(c, CB_RESETCONTENT, 0, 0);
    EXPECT_EQ(SendMessageW(c, CB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(text(c), u"");
    // The box is one item high; the height given was for the dropped list.
    RECT rc;
    GetWindowRect(c, &rc);
    EXPECT_LT(rc.bottom - rc.top, 40);
}

TEST_F(ControlComboBoxTest, DropDownPickByMouse) {
    HWND c = combo(CBS_DROPDOWNLIST, {u"one", u"two", u"three"});
    SendMessageW(c, CB_SETCURSEL, 0, 0);
    RECT rc;
    GetWindowRect(c, &rc);
    // Five pixels in from the right edge is on the drop button.
    DisplayClick(MouseButton::Left, rc.right - 5, (rc.top + rc.bottom) / 2);
    pump();
    EXPECT_TRUE(SendMessageW(c, CB_GETDROPPEDSTATE, 0, 0));
    HWND list = dropped(c);
    ASSERT_NE(list, nullptr);
    RECT item;
    SendMessageW(list, LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&item));
    POINT pt = {item.left + 5, (item.top + item.bottom) / 2};
    // LB_GETITEMRECT answers in the list's client coordinates, while the mouse works in those of
    // the screen.
    ClientToScreen(list, &pt);
    DisplayMouseMove(pt.x, pt.y);
    DisplayClick(MouseButton::Left, pt.x, pt.y);
    pump();
    EXPECT_FALSE(SendMessageW(c, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_EQ(dropped(c), nullptr);
    EXPECT_EQ(SendMessageW(c, CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(text(c), u"three");
    // Setting the selection by message told the parent nothing, so the codes begin with the click
    // that brings the focus. With the mouse the change is told last, after the list has closed;
    // when keys pick from an open list it comes before CBN_SELENDOK.
    EXPECT_EQ(codes(), (std::vector<int>{CBN_SETFOCUS, CBN_DROPDOWN, CBN_SELENDOK, CBN_CLOSEUP, CBN_SELCHANGE}));
    EXPECT_EQ(GetCapture(), nullptr);
}

// Opening and closing the list draws again what they change in the box: the drop button, the
// focused field's highlight (shown only while closed) and a choice made while open.
TEST_F(ControlComboBoxTest, TheBoxShowsWhatOpeningAndClosingItsListChanged) {
    HWND c = combo(CBS_DROPDOWNLIST, {u"Reverb", u"Delay", u"Echo"});
    SendMessageW(c, CB_SETCURSEL, 0, 0);
    pump();
    RECT rc;
    GetClientRect(c, &rc);
    const int buttonWidth = GetSystemMetrics(SM_CXVSCROLL);
    // Collects the button's pixels, two in from the edges of the client area, so that two states
    // can be compared as a whole without knowing how either is drawn.
    auto button = [&] {
        std::vector<COLORREF> out;
        for (int y = 2; y < rc.bottom - 2; ++y)
            for (int x = rc.right - buttonWidth - 2; x < rc.right - 2; ++x) out.push_back(DisplayGetPixel(c, x, y));
        return out;
    };
    // A point just left of the button at mid height, beyond the end of these short texts, so it
    // shows the field's background and no letters.
    const POINT field = {rc.right - buttonWidth - 6, rc.bottom / 2};
    // Taken before the box has the focus. The later comparisons are made with it, so they also
    // require that focus leaves the button's look alone.
    const std::vector<COLORREF> up = button();
    SendMessageW(c, CB_SHOWDROPDOWN, TRUE, 0);
    pump();
    EXPECT_NE(button(), up);
    SendMessageW(c, CB_SHOWDROPDOWN, FALSE, 0);
    pump();
    EXPECT_EQ(button(), up);
    // With the focus the field is highlighted while closed only.
    SetFocus(c);
    pump();
    EXPECT_EQ(DisplayGetPixel(c, field.x, field.y), GetSysColor(COLOR_HIGHLIGHT));
    key(VK_F4);
    EXPECT_EQ(DisplayGetPixel(c, field.x, field.y), GetSysColor(COLOR_WINDOW));
    EXPECT_NE(button(), up);
    key(VK_DOWN);
    // Cleared after the arrow key, so "Delay" can be in the log only if Enter's closing of the
    // list drew it.
    DisplayTextLog(c)->clear();
    key(VK_RETURN);
    EXPECT_EQ(text(c), u"Delay");
    EXPECT_TRUE(DisplayTextLog(c)->contains(u"Delay"));
    EXPECT_EQ(DisplayGetPixel(c, field.x, field.y), GetSysColor(COLOR_HIGHLIGHT));
    EXPECT_EQ(button(), up);
    key(VK_F4);
    // Cancelling closes the list by another path than Enter, and must bring back the highlight and
    // the raised button too.
    key(VK_ESCAPE);
    EXPECT_EQ(DisplayGetPixel(c, field.x, field.y), GetSysColor(COLOR_HIGHLIGHT));
    EXPECT_EQ(button(), up);
}

// A list opened again draws what changed while it was closed: its pixels are those of a new list
// in the same state, whatever the first opening drew.
TEST_F(ControlComboBoxTest, AListOpenedAgainShowsWhatChangedWhileClosed) {
    // Read before the loop, because one case changes this colour for the whole system; it is put
    // back at the end of each turn.
    const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
    struct Case {
        const char* name;
        // A plain function taking the combo box, so that the very same change can be made to the
        // used box and to the new one.
        void (*change)(HWND combo);
    } cases[] = {
        {"selection", [](HWND c) { SendMessageW(c, CB_SETCURSEL, 2, 0); }},
        {"text",
         [](HWND c) {
             // Deleting and inserting at the same index keeps the count at three; only the text of
             // the middle row differs.
             SendMessageW(c, CB_DELETESTRING, 1, 0);
             SendMessageW(c, CB_INSERTSTRING, 1, reinterpret_cast<LPARAM>(u"Chorus"));
         }},
        {"item added", [](HWND c) { SendMessageW(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Flanger")); }},
        {"highlight colour",
         [](HWND) {
             const INT element = COLOR_HIGHLIGHT;
             const COLORREF red = RGB(200, 30, 30);
             SetSysColors(1, &element, &red);
         }},
    };
    // Opens the list, reads all its client pixels row by row, and closes it again. If no list is
    // found under the box the result is empty.
    auto pixels = [&](HWND c) {
        SendMessageW(c, CB_SHOWDROPDOWN, TRUE, 0);
        pump();
        HWND list = dropped(c);
        std::vector<COLORREF> out;
        if (!list) return out;
        RECT rc;
        GetClientRect(list, &rc);
        for (int y = 0; y < rc.bottom; ++y)
            for (int x = 0; x < rc.right; ++x) out.push_back(DisplayGetPixel(list, x, y));
        SendMessageW(c, CB_SHOWDROPDOWN, FALSE, 0);
        pump();
        return out;
    };
    for (const Case& k : cases) {
        HWND c = combo(CBS_DROPDOWNLIST, {u"Reverb", u"Delay", u"Echo"});
        SendMessageW(c, CB_SETCURSEL, 0, 0);
        const std::vector<COLORREF> first = pixels(c);
        ASSERT_FALSE(first.empty()) << k.name;
        k.change(c);
        const std::vector<COLORREF> again = pixels(c);
        // This box makes its change before its list was ever opened, so its pixels owe nothing to
        // an earlier drawing and can serve as the standard.
        HWND fresh = combo(CBS_DROPDOWNLIST, {u"Reverb", u"Delay", u"Echo"});
        SendMessageW(fresh, CB_SETCURSEL, 0, 0);
        k.change(fresh);
        const std::vector<COLORREF> wanted = pixels(fresh);
        EXPECT_NE(wanted, first) << k.name;  // the change shows at all
        EXPECT_EQ(again, wanted) << k.name;
        DestroyWindow(fresh);
        DestroyWindow(c);
        const INT element = COLOR_HIGHLIGHT;
        SetSysColors(1, &element, &highlight);
    }
}

// The list goes below the field, or above it when the screen has no room below; it is never cut
// off by the screen's edge while the other side has the room.
TEST_F(ControlComboBoxTest, TheListOpensAboveAFieldWithNoRoomBelow) {
    struct Case {
        // A top 150 pixels from the screen's bottom leaves room for the full 120 of field and
        // list, so that list still opens below; at 60 and 30 it is expected above.
        int fieldTop;  // the combo box's top on the screen
        bool above;
    } cases[] = {{200, false}, {kGdiHeadlessScreenHeight - 150, false}, {kGdiHeadlessScreenHeight - 60, true},
                 {kGdiHeadlessScreenHeight - 30, true}};
    HWND c = combo(CBS_DROPDOWNLIST, {u"one", u"two", u"three", u"four", u"five"});
    RECT own;
    GetWindowRect(c, &own);
    const int fieldHeight = own.bottom - own.top;
    for (const Case& k : cases) {
        // The parent was made at y 100, so own.top - 100 is how far the field sits below the
        // parent's top. If the field were at 133, the offset would be 33, and a wanted top of 200
        // would put the parent at 167.
        SetWindowPos(parent, nullptr, 100, k.fieldTop - (own.top - 100), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        pump();
        RECT rc;
        GetWindowRect(c, &rc);
        ASSERT_EQ(rc.top, k.fieldTop);
        SendMessageW(c, CB_SHOWDROPDOWN, TRUE, 0);
        pump();
        // Looks three pixels beyond the field on the side where the list is expected; a list
        // opened on the other side fails the class name check.
        HWND list = WindowFromPoint({rc.left + 10, k.above ? rc.top - 3 : rc.bottom + 3});
        WCHAR name[16] = {};
        GetClassNameW(list, name, 16);
        ASSERT_EQ(std::u16string(name), u"ListBox") << k.fieldTop;
        RECT lr, item;
        GetWindowRect(list, &lr);
        SendMessageW(list, LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&item));
        // The row height is measured, not assumed, since the list's size depends on it. With rows
        // of 13 and a field of 21, the height below would be the smaller of 99 and 67, so 67.
        const int rowHeight = item.bottom - item.top;
        // Five rows fit below the 120-pixel height asked for, less the field's own.
        const int wanted = std::min(120 - fieldHeight, 5 * rowHeight + 2);
        if (k.above) {
            // The list touches the field with no gap, and keeps its full height when it goes
            // upward.
            EXPECT_EQ(lr.bottom, rc.top) << k.fieldTop;
            EXPECT_EQ(lr.bottom - lr.top, wanted) << k.fieldTop;
        } else {
            EXPECT_EQ(lr.top, rc.bottom) << k.fieldTop;
            EXPECT_LE(lr.bottom, kGdiHeadlessScreenHeight) << k.fieldTop;
            EXPECT_EQ(lr.bottom - lr.top, wanted) << k.fieldTop;
        }
        // Closed before the next row moves the parent, so each position is worked out by a new
        // opening.
        SendMessageW(c, CB_SHOWDROPDOWN, FALSE, 0);
        pump();
    }
}

TEST_F(ControlComboBoxTest, KeysMoveDropAndCancel) {
    HWND c = combo(CBS_DROPDOWNLIST, {u"one", u"two", u"three"});
    SetFocus(c);
    pump();
    // Drops the focus notification, leaving just the codes the keys cause.
    clearLog();
    key(VK_DOWN);  // closed: moves and tells at once
    EXPECT_EQ(SendMessageW(c, CB_GETCURSEL, 0, 0), 0);
    key(VK_DOWN);
    EXPECT_EQ(codes(), (std::vector<int>{CBN_SELCHANGE, CBN_SELCHANGE}));
    clearLog();
    key(VK_F4);
    EXPECT_TRUE(SendMessageW(c, CB_GETDROPPEDSTATE, 0, 0));
    key(VK_DOWN);
    // While the list is open the selection already follows the arrow, from 1 to 2, and the parent
    // is told at once.
    EXPECT_EQ(SendMessageW(c, CB_GETCURSEL, 0, 0), 2);
    key(VK_ESCAPE);  // back to what it was
    EXPECT_FALSE(SendMessageW(c, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_EQ(SendMessageW(c, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(text(c), u"two");
    // Escape puts the selection back to 1 without a second CBN_SELCHANGE; CBN_SELENDCANCEL is the
    // sign that the earlier change does not stand.
    EXPECT_EQ(codes(), (std::vector<int>{CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELENDCANCEL, CBN_CLOSEUP}));
    clearLog();
    SendMessageW(c, CB_SHOWDROPDOWN, TRUE, 0);
    key(VK_UP);
    key(VK_RETURN);
    EXPECT_EQ(SendMessageW(c, CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(codes(), (std::vector<int>{CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP}));
    // The search for a typed letter starts after the current item: from "one" at 0, 't' reaches
    // "two" before "three".
    DisplayChar(u't');
    pump();
    EXPECT_EQ(text(c), u"two");
}

// In a dialog, Escape and Enter close an open list and go no further: the dialog neither cancels
// nor takes its default button; with the list closed they are the dialog's again.
TEST_F(ControlComboBoxTest, AnOpenListTakesEscapeAndEnterFromTheDialog) {
    for (DWORD style : {DWORD(CBS_DROPDOWNLIST), DWORD(CBS_DROPDOWN)}) {
        HWND c = combo(style, {u"one", u"two"});
        SetFocus(c);
        // Asked for instead of assuming c, because a box with an edit field hands the focus on to
        // that edit.
        HWND focus = GetFocus();
        for (UINT vk : {UINT(VK_ESCAPE), UINT(VK_RETURN)}) {
            SendMessageW(c, CB_SHOWDROPDOWN, TRUE, 0);
            pump();
            clearLog();
            ASSERT_TRUE(SendMessageW(c, CB_GETDROPPEDSTATE, 0, 0)) << style;
            // Built by hand and not typed, so that the result of IsDialogMessageW can be checked
            // for this one key.
            MSG msg = {focus, WM_KEYDOWN, vk, 0, 0, {0, 0}};
            EXPECT_TRUE(IsDialogMessageW(parent, &msg)) << style << " " << vk;  // handed to the box
            EXPECT_FALSE(SendMessageW(c, CB_GETDROPPEDSTATE, 0, 0)) << style << " " << vk;
            // The box may still send its own notifications while closing; what must not appear is
            // a command with the dialog's cancel or OK id.
            for (const Seen& s : only(WM_COMMAND, parent))
                EXPECT_TRUE(LOWORD(s.wParam) != IDCANCEL && LOWORD(s.wParam) != IDOK) << style << " " << vk;
            clearLog();
            // The same message again, now with the list closed, has to reach the dialog and
            // produce a command.
            EXPECT_TRUE(IsDialogMessageW(parent, &msg)) << style << " " << vk;
            EXPECT_FALSE(only(WM_COMMAND, parent).empty()) << style << " " << vk;
        }
        DestroyWindow(c);
    }
}

TEST_F(ControlComboBoxTest, DropDownWithEditField) {
    HWND c = combo(CBS_DROPDOWN, {u"alpha", u"beta"});
    // The edit field is the first child of the box; a drop-down list style has no such field to
    // type in.
    HWND edit = GetWindow(c, GW_CHILD);
    ASSERT_NE(edit, nullptr);
    SetFocus(c);
    pump();
    EXPECT_EQ(GetFocus(), edit);
    clearLog();
    DisplayChar(u'x');
    pump();
    EXPECT_EQ(text(c), u"x");
    // The update is announced before the change, once each for a single character.
    EXPECT_EQ(codes(), (std::vector<int>{CBN_EDITUPDATE, CBN_EDITCHANGE}));
    clearLog();
    // The typed "x" matches no item and nothing is selected, so the arrow starts at the first one.
    key(VK_DOWN);  // arrows in the edit pick items
    EXPECT_EQ(text(c), u"alpha");
    EXPECT_EQ(codes(), std::vector<int>{CBN_SELCHANGE});
    SetWindowTextW(c, u"free text");
    EXPECT_EQ(text(c), u"free text");
    SendMessageW(c, CB_LIMITTEXT, 3, 0);
    // Selects the whole text, so the typing replaces "free text". With the limit of 3, 'a', 'b'
    // and 'c' go in and 'd' is refused.
    SendMessageW(c, CB_SETEDITSEL, 0, MAKELPARAM(0, -1));
    DisplayChar(u'a');
    DisplayChar(u'b');
    DisplayChar(u'c');
    DisplayChar(u'd');
    pump();
    EXPECT_EQ(text(c), u"abc");
}

// A procedure put over one combo's edit as it was made (a window hook's, which passes on what
// its own edit gets and answers nothing for another window) stays that edit's: a combo made
// afterwards without the hook types into its own edit, and each edit is freed when it goes.
std::map<HWND, WNDPROC>* g_wrapped = nullptr;
// Looks up the procedure the edit had before and passes the message on to it. An edit that has
// this procedure without being in the map gets default handling, which takes no typing; the second
// combo box would show that by staying empty.
LRESULT CALLBACK WrappedEditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto at = g_wrapped->find(hwnd);
    if (at == g_wrapped->end()) return DefWindowProcW(hwnd, message, wParam, lParam);
    return CallWindowProcW(at->second, hwnd, message, wParam, lParam);
}
// Called while a window is being created, with its handle in wParam. A combo box makes its edit as
// a window of its own, so the edit passes through here and can be told by its class name.
LRESULT CALLBACK WrapNewEdits(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND) {
        const HWND w = reinterpret_cast<HWND>(wParam);
        WCHAR name[16] = {};
        GetClassNameW(w, name, 16);
        if (std::u16string(name) == u"Edit") {
            (*g_wrapped)[w] = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(w, GWLP_WNDPROC));
            // The old procedure is stored first, since the wrapper needs it for the next message
            // and it cannot be read back once replaced.
            SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WrappedEditProc));
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST_F(ControlComboBoxTest, AnEditWrappedAsItWasMadeLeavesTheNextCombosEditItsOwn) {
    std::map<HWND, WNDPROC> wrapped;
    // The callbacks reach the map through this pointer without checking it, so it must be set
    // before the hook goes on.
    g_wrapped = &wrapped;
    HHOOK hook = SetWindowsHookExW(WH_CBT, WrapNewEdits, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    HWND first = combo(CBS_DROPDOWN, {u"alpha"});
    // Removed before the second box is made, so that its edit is created with no wrapping; the
    // single map entry belongs to the first.
    UnhookWindowsHookEx(hook);
    ASSERT_EQ(wrapped.size(), 1u);
    // Made directly, as combo() has a fixed place and id; this one stands lower down with id 9.
    HWND second = make(u"COMBOBOX", u"", WS_CHILD | WS_VISIBLE | CBS_DROPDOWN, 10, 60, 150, 120, parent, 9);
    for (HWND c : {first, second}) {
        SetFocus(c);
        pump();
        DisplayChar(u'q');
        pump();
        EXPECT_EQ(text(c), u"q");
        SendMessageW(c, CB_SETEDITSEL, 0, MAKELPARAM(0, -1));
        // Start 0 and end 1 cover the single "q", which shows that the selection message reached
        // this box's own edit.
        EXPECT_EQ(SendMessageW(GetWindow(c, GW_CHILD), EM_GETSEL, 0, 0), MAKELONG(0, 1));
    }
    DestroyWindow(second);
    DestroyWindow(first);
    // Cleared after both windows are destroyed, because a wrapped edit still looks itself up in
    // the map for the messages of its own destruction.
    g_wrapped = nullptr;
}

TEST_F(ControlComboBoxTest, DrawsTheSelectionAndTheButton) {
    HWND c = combo(CBS_DROPDOWNLIST, {u"Reverb", u"Delay"});
    SendMessageW(c, CB_SETCURSEL, 1, 0);
    pump();
    EXPECT_TRUE(DisplayTextLog(c)->contains(u"Delay"));
    RECT rc;
    GetClientRect(c, &rc);
    // The drop button's face, at the right end.
    EXPECT_EQ(DisplayGetPixel(c, rc.right - 6, 4), GetSysColor(COLOR_BTNFACE));
    // A point inside the field's corner. The box does not have the focus here, so the background
    // is the plain window colour and not the highlight.
    EXPECT_EQ(DisplayGetPixel(c, 3, 3), GetSysColor(COLOR_WINDOW));
}

}  // namespace
