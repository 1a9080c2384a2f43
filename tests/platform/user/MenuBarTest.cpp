// A frame's menu bar on the headless display: the row it takes from the client area, where its
// items are and how they are drawn, and the bar opened by a click or the Alt keys, answered by
// the script.
#include <gtest/gtest.h>

#include <vector>

#include "platform/gdi/Surface.h"
#include "platform/user/Menu.h"
#include "platform/user/MessageBox.h"
#include "tests/platform/user/WindowFixture.h"
#include "tests/support/DisplayLogs.h"
#include "tests/support/MenuScript.h"
#include "tests/support/PngPixels.h"
#include "tests/support/TempDir.h"

using namespace talvotest;

namespace {

class MenuBarTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        MenuScriptClear();
        DisplayResetInput();
        file = CreatePopupMenu();
        AppendMenuW(file, MF_STRING, 100, u"&New");
        AppendMenuW(file, MF_STRING | MF_GRAYED, 101, u"&Save");
        edit = CreatePopupMenu();
        AppendMenuW(edit, MF_STRING, 300, u"&Undo");
        AppendMenuW(edit, MF_STRING, 301, u"&Redo");
        bar = CreateMenu();
        AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), u"&File");
        AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(edit), u"&Edit");
    }
    void TearDown() override {
        MenuScriptClear();
        WindowFixture::TearDown();
        DestroyMenu(bar);
    }
    std::vector<UINT> commands(HWND w) {
        std::vector<UINT> out;
        for (const Seen& s : only(WM_COMMAND, w)) out.push_back(LOWORD(s.wParam));
        return out;
    }
    void press(UINT vk) {
        DisplayKeyDown(vk);
        DisplayKeyUp(vk);
        pump();
    }
    HMENU bar, file, edit;
};

TEST_F(MenuBarTest, TheBarTakesItsRowAndIsDrawnThere) {
    HWND plain = make(kPlainClass, u"Plain", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 400, 300);
    // Made with the menu: the bar is there from the start.
    HWND framed = CreateWindowExW(0, kPlainClass, u"Framed", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 400, 300,
                                  nullptr, bar, nullptr, nullptr);
    ASSERT_TRUE(plain && framed);
    m_windows.push_back(framed);
    EXPECT_EQ(GetMenu(framed), bar);
    RECT a, b;
    GetClientRect(plain, &a);
    GetClientRect(framed, &b);
    EXPECT_EQ(a.bottom - b.bottom, GetSystemMetrics(SM_CYMENU));
    EXPECT_EQ(a.right, b.right);
    // SetMenu gives and takes the row back.
    ASSERT_TRUE(SetMenu(plain, bar));
    GetClientRect(plain, &a);
    EXPECT_EQ(a.bottom, b.bottom);
    ASSERT_TRUE(SetMenu(plain, nullptr));
    GetClientRect(plain, &a);
    EXPECT_EQ(a.bottom - b.bottom, GetSystemMetrics(SM_CYMENU));

    // The items sit left to right between the caption and the client area, and hit-test as the menu.
    RECT f, e, wr;
    ASSERT_TRUE(GetMenuItemRect(framed, bar, 0, &f));
    ASSERT_TRUE(GetMenuItemRect(framed, bar, 1, &e));
    GetWindowRect(framed, &wr);
    POINT client = {0, 0};
    ClientToScreen(framed, &client);
    EXPECT_EQ(f.bottom, client.y);
    EXPECT_EQ(f.top, client.y - GetSystemMetrics(SM_CYMENU));
    EXPECT_LE(f.right, e.left);
    EXPECT_GT(f.left, wr.left);
    POINT mid = {(e.left + e.right) / 2, (e.top + e.bottom) / 2};
    EXPECT_EQ(SendMessageW(framed, WM_NCHITTEST, 0, MAKELPARAM(mid.x, mid.y)), HTMENU);
    EXPECT_FALSE(GetMenuItemRect(framed, bar, 5, &e));
    EXPECT_FALSE(GetMenuItemRect(nullptr, edit, 0, &e)) << "a closed pop-up has no place";

    // Drawn in the frame: the items' texts, on the menu colour right of the last item.
    auto log = DisplayTextLog(framed);
    log->clear();
    RedrawWindow(framed, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
    EXPECT_TRUE(log->contains(u"File"));
    EXPECT_TRUE(log->contains(u"Edit"));
    TempDir dir;
    ASSERT_TRUE(DisplayWritePng(framed, dir.file("bar.png")));
    // Read back: the bar's colour right of the last item, and the first item's text drawn in it.
    const talvotest::PngPixels picture = talvotest::ReadPng(dir.file("bar.png"));
    ASSERT_TRUE(picture.ok());
    EXPECT_EQ(picture.width, wr.right - wr.left);
    EXPECT_EQ(picture.height, wr.bottom - wr.top);
    const COLORREF menu = GetSysColor(COLOR_MENU);
    EXPECT_EQ(picture.colorref(e.right - wr.left + 8, (e.top + e.bottom) / 2 - wr.top), menu);
    bool text = false;
    for (LONG y = f.top; y < f.bottom && !text; ++y)
        for (LONG x = f.left; x < f.right && !text; ++x) text = picture.colorref(x - wr.left, y - wr.top) != menu;
    EXPECT_TRUE(text) << "nothing drawn in the first item";
}

TEST_F(MenuBarTest, AClickOrTheAltKeysOpenTheBar) {
    HWND top = CreateWindowExW(0, kPlainClass, u"Framed", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 400, 300,
                               nullptr, bar, nullptr, nullptr);
    ASSERT_TRUE(top);
    m_windows.push_back(top);
    SetFocus(top);
    pump();
    RECT e;
    ASSERT_TRUE(GetMenuItemRect(top, bar, 1, &e));

    // A click on Edit, and the script picks Redo through it.
    clearLog();
    MenuScriptPick(301);
    DisplayClick(MouseButton::Left, (e.left + e.right) / 2, (e.top + e.bottom) / 2);
    pump();
    EXPECT_EQ(commands(top), std::vector<UINT>{301});
    auto loops = only(WM_ENTERMENULOOP, top);
    ASSERT_EQ(loops.size(), 1u);
    EXPECT_EQ(loops[0].wParam, static_cast<WPARAM>(FALSE)) << "a bar, not a pop-up";
    auto inits = only(WM_INITMENU, top);
    ASSERT_EQ(inits.size(), 1u);
    EXPECT_EQ(inits[0].wParam, reinterpret_cast<WPARAM>(bar));
    auto pops = only(WM_INITMENUPOPUP, top);
    ASSERT_EQ(pops.size(), 1u);
    EXPECT_EQ(pops[0].wParam, reinterpret_cast<WPARAM>(edit));
    EXPECT_EQ(LOWORD(pops[0].lParam), 1);

    // Alt alone opens the bar (nothing scripted: dismissed); Alt+F too; a grayed pick is no command.
    clearLog();
    press(VK_MENU);
    EXPECT_EQ(only(WM_ENTERMENULOOP, top).size(), 1u);
    EXPECT_TRUE(commands(top).empty());
    clearLog();
    MenuScriptPick(100);
    DisplayKeyDown(VK_MENU);
    press('F');
    DisplayKeyUp(VK_MENU);
    pump();
    EXPECT_EQ(commands(top), std::vector<UINT>{100});
    clearLog();
    MenuScriptPick(101);
    press(VK_F10);
    EXPECT_TRUE(commands(top).empty());
    EXPECT_EQ(MenuScriptPending(), 0u);
    // Alt with another key between is no menu key.
    clearLog();
    DisplayKeyDown(VK_MENU);
    press(VK_DELETE);
    DisplayKeyUp(VK_MENU);
    pump();
    EXPECT_TRUE(only(WM_ENTERMENULOOP, top).empty());
    // So is Alt held through a click (an Alt-drag in a view).
    clearLog();
    RECT client;
    GetClientRect(top, &client);
    POINT inside{client.right / 2, client.bottom / 2};
    ClientToScreen(top, &inside);
    DisplayKeyDown(VK_MENU);
    DisplayClick(MouseButton::Left, inside.x, inside.y);
    DisplayKeyUp(VK_MENU);
    pump();
    EXPECT_TRUE(only(WM_ENTERMENULOOP, top).empty()) << "Alt with a click between opened the bar";
    EXPECT_TRUE(EndMenu());  // no menu open: nothing to do
}

}  // namespace
