// Menus: building and queries, templates, scripted pop-up picks; accelerator tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/user/Accel.h"
#include "platform/user/Controls.h"
#include "platform/user/Menu.h"
#include "platform/win/Errors.h"
#include "platform/win/Resource.h"
#include "tests/platform/user/WindowFixture.h"
#include "tests/support/MenuScript.h"

using talvotest::WindowFixture;

namespace {

// Builds the string from the returned length, so a missing item or empty text, both 0, gives an
// empty string. The buffer holds at most 63 characters and the terminator.
std::u16string text(HMENU m, UINT item, UINT flags) {
    WCHAR buf[64];
    int n = GetMenuStringW(m, item, buf, 64, flags);
    return std::u16string(buf, static_cast<size_t>(n));
}

// Gives the tests a two-level menu under one bar. The pop-ups belong to the menu they are appended
// to, so destroying the bar destroys file, recent and edit as well, unless a test has detached
// them.
class MenuTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        MenuScriptClear();
        // File (New 100, Open 101, ---, Recent > (A 110, B 111)), Edit (Undo 200)
        bar = CreateMenu();
        file = CreatePopupMenu();
        recent = CreatePopupMenu();
        edit = CreatePopupMenu();
        AppendMenuW(file, MF_STRING, 100, u"&New");
        AppendMenuW(file, MF_STRING | MF_GRAYED, 101, u"&Open...");
        AppendMenuW(file, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(recent, MF_STRING, 110, u"A");
        AppendMenuW(recent, MF_STRING, 111, u"B");
        AppendMenuW(file, MF_POPUP, reinterpret_cast<UINT_PTR>(recent), u"Recent");
        AppendMenuW(edit, MF_STRING | MF_CHECKED, 200, u"&Undo");
        AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), u"&File");
        AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(edit), u"&Edit");
    }
    void TearDown() override {
        // A test may have destroyed the bar itself, as BuildingAndQueries does, so the handle is
        // checked first.
        if (IsMenu(bar)) DestroyMenu(bar);
        MenuScriptClear();
        WindowFixture::TearDown();
    }
    HMENU bar, file, recent, edit;
};

// The steps build on each other: positions and states checked late in the test depend on the
// inserts, changes and removals before them.
TEST_F(MenuTest, BuildingAndQueries) {
    EXPECT_EQ(GetMenuItemCount(bar), 2);
    EXPECT_EQ(GetMenuItemCount(file), 4);
    EXPECT_EQ(GetSubMenu(bar, 0), file);
    EXPECT_EQ(GetSubMenu(file, 3), recent);
    EXPECT_EQ(GetMenuItemID(file, 0), 100u);
    EXPECT_EQ(GetMenuItemID(file, 3), static_cast<UINT>(-1));  // a pop-up
    EXPECT_EQ(GetMenuItemID(file, 9), static_cast<UINT>(-1));
    EXPECT_EQ(text(bar, 111, MF_BYCOMMAND), u"B");  // found through the pop-ups
    EXPECT_EQ(text(file, 1, MF_BYPOSITION), u"&Open...");
    // With no buffer the call returns the text length, and the ampersand counts: "&New" is 4.
    EXPECT_EQ(GetMenuStringW(file, 100, nullptr, 0, MF_BYCOMMAND), 4);
    EXPECT_EQ(GetMenuState(bar, 101, MF_BYCOMMAND), MF_GRAYED);
    EXPECT_EQ(GetMenuState(file, 2, MF_BYPOSITION), MF_SEPARATOR);
    // For a pop-up the item count sits in the high byte above the flags: recent has 2 items, so
    // the value is 0x0210.
    EXPECT_EQ(GetMenuState(file, 3, MF_BYPOSITION), (2u << 8) | MF_POPUP);
    EXPECT_EQ(GetMenuState(bar, 999, MF_BYCOMMAND), static_cast<UINT>(-1));

    // CheckMenuItem and EnableMenuItem return the state from before the call, so each expected
    // value here is what the previous step left, and -1 means that no such item was found.
    EXPECT_EQ(CheckMenuItem(bar, 200, MF_UNCHECKED), MF_CHECKED);
    EXPECT_EQ(CheckMenuItem(bar, 200, MF_CHECKED), MF_UNCHECKED);
    EXPECT_EQ(CheckMenuItem(bar, 999, MF_CHECKED), static_cast<DWORD>(-1));
    EXPECT_EQ(EnableMenuItem(bar, 101, MF_ENABLED), static_cast<BOOL>(MF_GRAYED));
    EXPECT_EQ(EnableMenuItem(file, 0, MF_BYPOSITION | MF_DISABLED), static_cast<BOOL>(MF_ENABLED));
    EXPECT_EQ(GetMenuState(file, 100, MF_BYCOMMAND), MF_DISABLED);
    EXPECT_EQ(EnableMenuItem(bar, 999, MF_GRAYED), -1);

    // Checks 111 and clears the rest of the range 110 to 111, so the item at position 1 gains the
    // radio type and 110 stays unchecked.
    ASSERT_TRUE(CheckMenuRadioItem(recent, 110, 111, 111, MF_BYCOMMAND));
    MENUITEMINFOW mi = {};
    mi.cbSize = sizeof mi;
    mi.fMask = MIIM_FTYPE | MIIM_STATE;
    ASSERT_TRUE(GetMenuItemInfoW(recent, 1, TRUE, &mi));
    EXPECT_TRUE(mi.fType & MFT_RADIOCHECK);
    EXPECT_TRUE(mi.fState & MFS_CHECKED);
    EXPECT_EQ(GetMenuState(recent, 110, MF_BYCOMMAND) & MF_CHECKED, 0u);

    // Insert before a command, modify, and the item-info round trip with a short buffer.
    ASSERT_TRUE(InsertMenuW(bar, 101, MF_BYCOMMAND | MF_STRING, 102, u"Save"));
    // The bar was passed, but the new item landed in the pop-up that holds 101, right before it.
    // Recent thereby moves from position 3 to 4, which the removal below relies on.
    EXPECT_EQ(GetMenuItemID(file, 1), 102u);
    // The item gets a new ID along with its text and state, so from here on it is found as 103 and
    // no longer as 102.
    ASSERT_TRUE(ModifyMenuW(file, 102, MF_BYCOMMAND | MF_STRING | MF_CHECKED, 103, u"Save As"));
    EXPECT_EQ(GetMenuState(file, 103, MF_BYCOMMAND), MF_CHECKED);
    // Room for four characters and the terminator, so "Save As" comes back cut to "Save".
    WCHAR buf[5];
    mi.fMask = MIIM_STRING | MIIM_ID | MIIM_DATA;
    mi.dwTypeData = buf;
    mi.cch = 5;
    ASSERT_TRUE(GetMenuItemInfoW(file, 1, TRUE, &mi));
    EXPECT_EQ(std::u16string(buf), u"Save");
    EXPECT_EQ(mi.wID, 103u);
    MENUITEMINFOW set = {};
    set.cbSize = sizeof set;
    set.fMask = MIIM_DATA | MIIM_STRING;
    set.dwItemData = 0x1234;
    std::u16string s = u"Keep";
    set.dwTypeData = s.data();
    ASSERT_TRUE(SetMenuItemInfoW(file, 103, FALSE, &set));
    // Only the data is asked for this time, so the five-character buffer still set in mi plays no
    // part.
    mi.fMask = MIIM_DATA;
    ASSERT_TRUE(GetMenuItemInfoW(file, 103, FALSE, &mi));
    EXPECT_EQ(mi.dwItemData, 0x1234u);
    EXPECT_EQ(text(file, 103, MF_BYCOMMAND), u"Keep");

    // RemoveMenu keeps the pop-up, DeleteMenu destroys it.
    ASSERT_TRUE(RemoveMenu(file, 4, MF_BYPOSITION));
    EXPECT_TRUE(IsMenu(recent));
    // Puts the detached pop-up back at position 0, so that the DeleteMenu after it has a living
    // submenu to destroy.
    ASSERT_TRUE(InsertMenuW(file, 0, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(recent), u"R"));
    ASSERT_TRUE(DeleteMenu(file, 0, MF_BYPOSITION));
    EXPECT_FALSE(IsMenu(recent));
    EXPECT_FALSE(DeleteMenu(file, 50, MF_BYPOSITION));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MENU_ITEM_NOT_FOUND));
    // File and edit are still attached to the bar and go with it. Recent is already gone, and
    // TearDown then finds no bar to destroy.
    ASSERT_TRUE(DestroyMenu(bar));
    EXPECT_FALSE(IsMenu(file));
    EXPECT_FALSE(IsMenu(edit));
    EXPECT_EQ(GetMenuItemCount(bar), -1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MENU_HANDLE));
}

// Writes resource templates byte by byte in little-endian order, so the tests control the exact
// layout: w16(0x1234) appends 34 and then 12. Strings are UTF-16 with a zero word at the end.
struct Bytes {
    std::vector<BYTE> b;
    void w16(unsigned v) { b.push_back(static_cast<BYTE>(v)); b.push_back(static_cast<BYTE>(v >> 8)); }
    void w32(DWORD v) { w16(v & 0xFFFF); w16(v >> 16); }
    void str(const std::u16string& s) { for (char16_t c : s) w16(c); w16(0); }
    // Pads to a multiple of 4 counted from the start of the buffer, so the header must be in the
    // same buffer for the alignment to come out right.
    void align() { while (b.size() % 4) b.push_back(0); }
};

TEST_F(MenuTest, TemplatesStandardAndExtended) {
    Bytes t;  // &File > (&Open 1, ---, E&xit 2 [grayed]), &Help 9
    // The standard header: version 0 and no extra header bytes. In the items that follow, a pop-up
    // has flags and text but no ID word, while a command has all three.
    t.w16(0); t.w16(0);
    t.w16(MF_POPUP); t.str(u"&File");
    t.w16(0); t.w16(1); t.str(u"&Open");
    t.w16(0); t.w16(0); t.str(u"");
    // MF_END closes the level it stands in: here the File pop-up, and on Help the bar itself.
    // Without the first one, Help would be read as another item of File.
    t.w16(MF_END | MF_GRAYED); t.w16(2); t.str(u"E&xit");
    t.w16(MF_END); t.w16(9); t.str(u"&Help");
    HMENU m = LoadMenuIndirectSizedW(t.b.data(), static_cast<DWORD>(t.b.size()));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(GetMenuItemCount(m), 2);
    HMENU f = GetSubMenu(m, 0);
    EXPECT_EQ(GetMenuItemCount(f), 3);
    EXPECT_EQ(GetMenuState(f, 1, MF_BYPOSITION), MF_SEPARATOR);
    EXPECT_EQ(GetMenuState(m, 2, MF_BYCOMMAND), MF_GRAYED);
    EXPECT_EQ(text(m, 1, MF_BYPOSITION), u"&Help");
    DestroyMenu(m);
    // The whole template is 72 bytes, so the lengths 4 to 71 are tried. Each of them cuts the data
    // before the last item is complete and must give no menu, not a partial one.
    for (size_t n = 4; n < t.b.size(); ++n) {
        EXPECT_EQ(LoadMenuIndirectSizedW(t.b.data(), static_cast<DWORD>(n)), nullptr) << n;
    }

    Bytes x;  // extended: popup "&View" (help id) > "Zoom" 7 checked, last
    // The extended header: version 1, then the offset 4, which skips the help ID double word that
    // follows it.
    x.w16(1); x.w16(4); x.w32(0);
    // Type, state and ID are double words, followed by a flags word: 0x01 marks a pop-up and 0x80
    // the last item of its level. The text ends at byte 34 and is padded to 36, and a pop-up then
    // has its own help ID before its children start at byte 40.
    x.w32(MFT_STRING); x.w32(0); x.w32(0); x.w16(0x81); x.str(u"&View"); x.align(); x.w32(0);
    x.w32(MFT_STRING); x.w32(MFS_CHECKED); x.w32(7); x.w16(0x80); x.str(u"Zoom"); x.align();
    HINSTANCE module = ResourceModuleHandle(u"menutest.dll");
    ASSERT_TRUE(ResourceRegisterData(module, RT_MENU, MAKEINTRESOURCEW(3), x.b.data(), static_cast<DWORD>(x.b.size())));
    HMENU v = LoadMenuW(module, MAKEINTRESOURCEW(3));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(GetMenuItemCount(GetSubMenu(v, 0)), 1);
    EXPECT_EQ(GetMenuState(v, 7, MF_BYCOMMAND), MF_CHECKED);
    DestroyMenu(v);
    // Nothing was registered under ID 4, so the load finds no resource.
    EXPECT_EQ(LoadMenuW(module, MAKEINTRESOURCEW(4)), nullptr);
}

// Picks are queued before the menu is tracked, as the script stands in for the user while the
// tracking call runs.
TEST_F(MenuTest, PopupReturnsTheScriptedPickWithItsNotifications) {
    HWND frame = make(kClass, u"frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300);
    ASSERT_TRUE(SetMenu(frame, bar));
    EXPECT_EQ(GetMenu(frame), bar);

    MenuScriptPick(111);
    clearLog();
    // Item 111 lies inside Recent, so reaching it opens two pop-ups. The expected order is File
    // opening, Recent selected, Recent opening, B selected, both closing, and a last WM_MENUSELECT
    // before the loop ends.
    EXPECT_EQ(TrackPopupMenuEx(file, TPM_RETURNCMD, 50, 60, frame, nullptr), 111);
    std::vector<UINT> seen;
    for (const auto& s : only(0, frame))
        if (s.message == WM_INITMENU || s.message == WM_INITMENUPOPUP || s.message == WM_MENUSELECT ||
            s.message == WM_ENTERMENULOOP || s.message == WM_EXITMENULOOP || s.message == WM_UNINITMENUPOPUP)
            seen.push_back(s.message);
    EXPECT_EQ(seen, (std::vector<UINT>{WM_ENTERMENULOOP, WM_INITMENU, WM_INITMENUPOPUP, WM_MENUSELECT,
                                       WM_INITMENUPOPUP, WM_MENUSELECT, WM_UNINITMENUPOPUP, WM_UNINITMENUPOPUP,
                                       WM_MENUSELECT, WM_EXITMENULOOP}));
    auto pops = only(WM_INITMENUPOPUP, frame);
    ASSERT_EQ(pops.size(), 2u);
    EXPECT_EQ(pops[1].wParam, reinterpret_cast<WPARAM>(recent));
    // The low word is the position of the opened pop-up in its parent: Recent is item 3 of File.
    EXPECT_EQ(LOWORD(pops[1].lParam), 3);
    EXPECT_EQ(MenuLastTrack().pt.x, 50);
    // A posted command would only arrive while messages are pumped, so the check for none needs
    // this first.
    pump();
    EXPECT_TRUE(only(WM_COMMAND, frame).empty());  // TPM_RETURNCMD: nothing posted

    // Without TPM_RETURNCMD the command is posted; by path; TPM_NONOTIFY keeps quiet.
    MenuScriptPickPath({0});
    clearLog();
    EXPECT_TRUE(TrackPopupMenu(file, 0, 0, 0, 0, frame, nullptr));
    pump();
    auto cmds = only(WM_COMMAND, frame);
    ASSERT_EQ(cmds.size(), 1u);
    // Path {0} is the first item of File, New with ID 100. The high word 0 tells a menu command
    // from an accelerator's, which has 1.
    EXPECT_EQ(cmds[0].wParam, MAKEWPARAM(100, 0));
    MenuScriptPick(100);
    clearLog();
    EXPECT_EQ(TrackPopupMenuEx(file, TPM_RETURNCMD | TPM_NONOTIFY, 0, 0, frame, nullptr), 100);
    EXPECT_TRUE(only(WM_INITMENUPOPUP, frame).empty());

    // A grayed item, a pop-up item, a dismissal and nothing scripted choose nothing.
    MenuScriptPick(101);
    MenuScriptPickPath({3});
    MenuScriptDismiss();
    // Round 0 uses the grayed Open, round 1 the Recent pop-up itself, round 2 the dismissal, and
    // round 3 finds the script empty. The pending count of 0 afterwards shows that refused picks
    // are used up too.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(TrackPopupMenuEx(file, TPM_RETURNCMD, 0, 0, frame, nullptr), 0) << i;
    EXPECT_EQ(MenuScriptPending(), 0u);
    EXPECT_FALSE(TrackPopupMenuEx(file, 0, 0, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    // A child window uses the menu argument for its control ID, here 3, so it cannot have a menu
    // bar.
    HWND child = make(kClass, u"c", WS_CHILD, 0, 0, 5, 5, frame, 3);
    EXPECT_FALSE(SetMenu(child, edit));
    // Detaching does not destroy the bar, which is left for TearDown.
    ASSERT_TRUE(SetMenu(frame, nullptr));
    EXPECT_EQ(GetMenu(frame), nullptr);
}

// ---- Accelerators ----

class AccelTest : public WindowFixture {};

// Covers matching by message kind and exact modifiers first, then how a menu on the window changes
// what happens to a matched key.
TEST_F(AccelTest, KeysBecomeCommands) {
    ACCEL entries[] = {
        {FVIRTKEY | FCONTROL, 'S', 500},
        {FVIRTKEY | FCONTROL | FSHIFT, 'S', 501},
        {FVIRTKEY | FALT, VK_F4, 502},
        {0, u'a', 503},
        {FVIRTKEY, VK_DELETE, 504},
    };
    HACCEL table = CreateAcceleratorTableW(entries, 5);
    ASSERT_NE(table, nullptr);
    // Without a buffer the call returns the number of entries; with one it copies no more than the
    // given count.
    EXPECT_EQ(CopyAcceleratorTableW(table, nullptr, 0), 5);
    ACCEL copy[2];
    EXPECT_EQ(CopyAcceleratorTableW(table, copy, 2), 2);
    EXPECT_EQ(copy[1].cmd, 501);
    HWND w = make(kClass, u"frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100);
    SetFocus(w);

    // Feeds a hand-made message to the table and returns the call's result with the command ID, or
    // 0 for none. The pair matters because a key can be taken without a command, which shows as
    // (1, 0). There is no pump, so the command has to be sent directly and not posted.
    auto translate = [&](UINT message, WPARAM key) {
        clearLog();
        MSG m = {w, message, key, 0, 0, {}};
        int r = TranslateAcceleratorW(w, table, &m);
        auto cmds = only(WM_COMMAND, w);
        int cmd = cmds.empty() ? 0 : LOWORD(cmds[0].wParam);
        if (!cmds.empty()) {
            EXPECT_EQ(HIWORD(cmds[0].wParam), 1);
        }
        return std::make_pair(r, cmd);
    };
    // Changes the held modifiers through the display and pumps, so the key state is up to date
    // before the next translate call.
    auto hold = [&](UINT vk, bool down) {
        down ? DisplayKeyDown(vk) : DisplayKeyUp(vk);
        pump();
    };
    EXPECT_EQ(translate(WM_KEYDOWN, 'S'), std::make_pair(0, 0));  // no Ctrl
    EXPECT_EQ(translate(WM_KEYDOWN, VK_DELETE), std::make_pair(1, 504));
    hold(VK_CONTROL, true);
    EXPECT_EQ(translate(WM_KEYDOWN, 'S'), std::make_pair(1, 500));
    EXPECT_EQ(translate(WM_KEYUP, 'S'), std::make_pair(0, 0));
    // Modifiers must match exactly: the Delete entry names none, so holding Ctrl rules it out,
    // just as adding Shift moves S from 500 to 501.
    EXPECT_EQ(translate(WM_KEYDOWN, VK_DELETE), std::make_pair(0, 0));  // Ctrl is not named
    hold(VK_SHIFT, true);
    EXPECT_EQ(translate(WM_KEYDOWN, 'S'), std::make_pair(1, 501));
    hold(VK_SHIFT, false);
    hold(VK_CONTROL, false);
    // Alt is not held here; the WM_SYSKEYDOWN message alone stands for it, and the same key as
    // WM_KEYDOWN matches nothing.
    EXPECT_EQ(translate(WM_SYSKEYDOWN, VK_F4), std::make_pair(1, 502));
    EXPECT_EQ(translate(WM_KEYDOWN, VK_F4), std::make_pair(0, 0));
    // An entry without FVIRTKEY is a character, so it is compared with WM_CHAR and not with key
    // messages.
    EXPECT_EQ(translate(WM_CHAR, u'a'), std::make_pair(1, 503));
    EXPECT_EQ(translate(WM_SYSCHAR, u'a'), std::make_pair(0, 0));

    // A disabled command of the window's menu is taken but not sent.
    HMENU bar = CreateMenu();
    AppendMenuW(bar, MF_STRING | MF_GRAYED, 504, u"Delete");
    SetMenu(w, bar);
    EXPECT_EQ(translate(WM_KEYDOWN, VK_DELETE), std::make_pair(1, 0));
    SetMenu(w, nullptr);
    DestroyMenu(bar);

    // The popup holding the command hears WM_INITMENUPOPUP first, as if it opened: an item left
    // grayed from its last showing is brought up to date (here enabled), and the command goes.
    bar = CreateMenu();
    HMENU file = CreatePopupMenu(), edit = CreatePopupMenu();
    AppendMenuW(file, MF_STRING, 500, u"Save");
    AppendMenuW(edit, MF_STRING | MF_GRAYED, 504, u"Delete");
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), u"File");
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(edit), u"Edit");
    SetMenu(w, bar);
    // Plays the part of a frame that updates its items when a pop-up opens. It leaves the handled
    // flag alone.
    hook() = [&](HWND, UINT message, WPARAM wParam, LPARAM, bool*) -> LRESULT {
        if (message == WM_INITMENUPOPUP && reinterpret_cast<HMENU>(wParam) == edit)
            EnableMenuItem(edit, 504, MF_BYCOMMAND | MF_ENABLED);
        return 0;
    };
    EXPECT_EQ(translate(WM_KEYDOWN, VK_DELETE), std::make_pair(1, 504));
    const auto popups = only(WM_INITMENUPOPUP, w);
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(reinterpret_cast<HMENU>(popups[0].wParam), edit);
    // Edit is the second item of the bar, so its position is 1. File hears nothing, as it does not
    // hold the command.
    EXPECT_EQ(LOWORD(popups[0].lParam), 1);
    // Left grayed by the popup's update, the command is taken but not sent.
    hook() = [&](HWND, UINT message, WPARAM wParam, LPARAM, bool*) -> LRESULT {
        if (message == WM_INITMENUPOPUP && reinterpret_cast<HMENU>(wParam) == edit)
            EnableMenuItem(edit, 504, MF_BYCOMMAND | MF_GRAYED);
        return 0;
    };
    EXPECT_EQ(translate(WM_KEYDOWN, VK_DELETE), std::make_pair(1, 0));
    // The hook refers to the local edit handle, so it is dropped before the menu is destroyed.
    hook() = nullptr;
    SetMenu(w, nullptr);
    DestroyMenu(bar);

    ASSERT_TRUE(DestroyAcceleratorTable(table));
    MSG m = {w, WM_KEYDOWN, VK_DELETE, 0, 0, {}};
    EXPECT_EQ(TranslateAcceleratorW(w, table, &m), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ACCEL_HANDLE));
}

// A plain key (Space, Delete) is a text field's own while one has the focus: typed into an edit
// field, alone or in a combo box, it is no command; so are the Ctrl keys it edits with (Ctrl+A, C,
// V, X, Z), while other Ctrl keys still are commands. A window that says it wants a key when asked
// about it (a list keeping Home for its first row) keeps that key, and only that one; elsewhere the
// key is the command again.
TEST_F(AccelTest, PlainKeysStayWithTheTextFieldThatHasTheFocus) {
    ACCEL entries[] = {{FVIRTKEY, VK_SPACE, 600},          {FVIRTKEY, VK_DELETE, 601}, {FVIRTKEY | FCONTROL, 'S', 602},
                       {FVIRTKEY | FCONTROL, 'A', 603},    {FVIRTKEY, VK_HOME, 604},   {FVIRTKEY | FCONTROL, 'V', 605}};
    HACCEL table = CreateAcceleratorTableW(entries, 6);
    ASSERT_NE(table, nullptr);
    HWND w = make(kClass, u"frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200);
    HWND edit = make(u"EDIT", u"", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, w, 1);
    HWND combo = make(u"COMBOBOX", u"", WS_CHILD | WS_VISIBLE | CBS_DROPDOWN, 0, 30, 100, 100, w, 2);
    HWND pane = make(kClass, u"pane", WS_CHILD | WS_VISIBLE, 0, 60, 100, 50, w, 3);
    HWND keeper = make(kClass, u"rows", WS_CHILD | WS_VISIBLE, 0, 110, 100, 50, w, 4);
    // The rows keep Home when asked about that key; asked in general they want nothing.
    hook() = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool* handled) -> LRESULT {
        if (hwnd != keeper || message != WM_GETDLGCODE) return 0;
        *handled = true;
        // A non-null lParam means that the question is about one particular message, and wParam is
        // then its key. Answering for any other key would also keep Space and Delete from the
        // table.
        return lParam && wParam == VK_HOME ? DLGC_WANTMESSAGE : 0;
    };
    // Returns the command ID that the key gave with the focus on the window, or 0 if it gave none.
    // The message is addressed to GetFocus() and not to the argument, because a combo box hands
    // the focus on to its inner edit field.
    auto command = [&](HWND focus, WPARAM key) {
        SetFocus(focus);
        clearLog();
        MSG m = {GetFocus(), WM_KEYDOWN, key, 0, 0, {}};
        TranslateAcceleratorW(w, table, &m);
        auto cmds = only(WM_COMMAND, w);
        return cmds.empty() ? 0 : int(LOWORD(cmds[0].wParam));
    };
    // Expected IDs by focus, with 0 where the key stays with the control. The rows window loses
    // only 604, since it asks for Home alone.
    const struct {
        HWND focus;
        const char* what;
        int space, del, home;
    } cases[] = {{edit, "edit", 0, 0, 0},
                 {combo, "combo box's edit", 0, 0, 0},
                 {pane, "pane", 600, 601, 604},
                 {keeper, "rows keeping Home", 600, 601, 0},
                 {w, "frame", 600, 601, 604}};
    for (const auto& k : cases) {
        EXPECT_EQ(command(k.focus, VK_SPACE), k.space) << k.what;
        EXPECT_EQ(command(k.focus, VK_DELETE), k.del) << k.what;
        EXPECT_EQ(command(k.focus, VK_HOME), k.home) << k.what;
    }
    // Ctrl stays down for the whole second table, so S, A and V are looked up as Ctrl keys. Only A
    // and V belong to the text fields; S gives 602 everywhere.
    DisplayKeyDown(VK_CONTROL);
    pump();
    const struct {
        HWND focus;
        const char* what;
        int ctrlS, ctrlA, ctrlV;
    } withCtrl[] = {{edit, "edit", 602, 0, 0}, {combo, "combo box's edit", 602, 0, 0}, {pane, "pane", 602, 603, 605}};
    for (const auto& k : withCtrl) {
        EXPECT_EQ(command(k.focus, 'S'), k.ctrlS) << k.what;
        EXPECT_EQ(command(k.focus, 'A'), k.ctrlA) << k.what;
        EXPECT_EQ(command(k.focus, 'V'), k.ctrlV) << k.what;
    }
    DisplayKeyUp(VK_CONTROL);
    pump();
    DestroyAcceleratorTable(table);
}

// A focused button's own keys press it: Space any button, Enter a push button. Other plain keys
// (Delete) and those keys elsewhere are still the table's commands.
TEST_F(AccelTest, SpaceAndEnterPressTheFocusedButton) {
    ACCEL entries[] = {{FVIRTKEY, VK_SPACE, 600}, {FVIRTKEY, VK_RETURN, 601}, {FVIRTKEY, VK_DELETE, 602}};
    HACCEL table = CreateAcceleratorTableW(entries, 3);
    ASSERT_NE(table, nullptr);
    HWND w = make(kClass, u"frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200);
    HWND push = make(u"BUTTON", u"Statistics...", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0, 0, 80, 20, w, 1);
    HWND def = make(u"BUTTON", u"OK", WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, 0, 30, 80, 20, w, 2);
    HWND check = make(u"BUTTON", u"Loop", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 0, 60, 80, 20, w, 3);
    HWND pane = make(kClass, u"pane", WS_CHILD | WS_VISIBLE, 0, 90, 100, 50, w, 4);
    // Looks only at commands from the table, so 0 means that the key was left to the focused
    // button. That the button was pressed is not checked here.
    auto command = [&](HWND focus, WPARAM key) {
        SetFocus(focus);
        clearLog();
        MSG m = {GetFocus(), WM_KEYDOWN, key, 0, 0, {}};
        TranslateAcceleratorW(w, table, &m);
        auto cmds = only(WM_COMMAND, w);
        return cmds.empty() ? 0 : int(LOWORD(cmds[0].wParam));
    };
    // The check box differs from the push buttons in the Enter column: it uses Space but not
    // Enter, so Enter is still command 601 there.
    const struct {
        HWND focus;
        const char* what;
        int space, enter, del;
    } cases[] = {{push, "push button", 0, 0, 602},
                 {def, "default button", 0, 0, 602},
                 {check, "check box", 0, 601, 602},
                 {pane, "pane", 600, 601, 602}};
    for (const auto& k : cases) {
        EXPECT_EQ(command(k.focus, VK_SPACE), k.space) << k.what;
        EXPECT_EQ(command(k.focus, VK_RETURN), k.enter) << k.what;
        EXPECT_EQ(command(k.focus, VK_DELETE), k.del) << k.what;
    }
    DestroyAcceleratorTable(table);
}

TEST_F(AccelTest, ResourceTables) {
    Bytes r;  // Ctrl+O -> 40, then F1 -> 41 (last)
    // An entry is four words: flags, key, command and padding, so 8 bytes. The flag 0x80 on the
    // second one marks the end of the table.
    r.w16(FVIRTKEY | FCONTROL); r.w16('O'); r.w16(40); r.w16(0);
    r.w16(FVIRTKEY | 0x80); r.w16(VK_F1); r.w16(41); r.w16(0);
    HINSTANCE module = ResourceModuleHandle(u"acceltest.dll");
    ASSERT_TRUE(ResourceRegisterData(module, RT_ACCELERATOR, MAKEINTRESOURCEW(1), r.b.data(), static_cast<DWORD>(r.b.size())));
    HACCEL t = LoadAcceleratorsW(module, MAKEINTRESOURCEW(1));
    ASSERT_NE(t, nullptr);
    ACCEL e[2];
    ASSERT_EQ(CopyAcceleratorTableW(t, e, 2), 2);
    EXPECT_EQ(e[0].fVirt, FVIRTKEY | FCONTROL);
    EXPECT_EQ(e[0].key, 'O');
    EXPECT_EQ(e[1].fVirt, FVIRTKEY);  // the end mark is not a flag of the entry
    EXPECT_EQ(e[1].cmd, 41);
    DestroyAcceleratorTable(t);
    // Cut short, the table has no end mark: refused.
    ASSERT_TRUE(ResourceRegisterData(module, RT_ACCELERATOR, MAKEINTRESOURCEW(2), r.b.data(), 12));
    // Twelve bytes hold the first entry and half of the second, so the entry that should close the
    // table is incomplete.
    EXPECT_EQ(LoadAcceleratorsW(module, MAKEINTRESOURCEW(2)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
}

}  // namespace
