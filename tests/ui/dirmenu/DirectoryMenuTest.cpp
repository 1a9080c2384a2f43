// The directory menu over a small folder: sub-menus only for folders with matching files,
// consecutive ids with one per sub-menu, paths of an earlier build forgotten, an unreadable folder
// kept as set, and refreshes racing the user-interface thread or the menu's end.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/mfc/Menu.h"
#include "platform/win/Text.h"
#include "tests/support/TempDir.h"
#include "ui/framework/bars/DirectoryMenu.h"

namespace dirmenutest {

using talvotest::TempDir;

void Touch(const std::string& path) { std::ofstream(path) << "x"; }

// Waits (bounded) until a build is there and no refresh runs.
bool WaitBuilt(CDirectoryMenu& menu, CMenu& parent, UINT firstId) {
    for (int i = 0; i < 2000; ++i) {
        if (!menu.IsRefreshing() && menu.AttachToMenu(&parent, u"Templates", firstId, TRUE) == S_OK) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

std::string Text(HMENU menu, int position) {
    WCHAR buffer[128] = {};
    GetMenuStringW(menu, UINT(position), buffer, 128, MF_BYPOSITION);
    return Utf16ToUtf8(buffer);
}

struct Tpl : CStringArray {
    Tpl() { Add(u".TPL"); }
};

TEST(DirectoryMenuTest, FoldersWithMatchingFilesBecomeSubMenus) {
    TempDir dir;
    const std::string t = dir.file("t");
    for (const char* d : {"", "/a", "/a/b", "/c"}) ASSERT_TRUE(std::filesystem::create_directories(t + d) || *d);
    for (const char* f : {"/x.tpl", "/V.TPL", "/a/y.tpl", "/a/b/q.txt", "/c/w.tpl", "/z.txt"}) Touch(t + f);
    CDirectoryMenu menu(CString(Utf8ToUtf16(t).c_str()), Tpl{}, 4);
    CMenu parent;
    ASSERT_TRUE(parent.CreatePopupMenu());
    parent.AppendMenu(MF_STRING, 1, u"Templates");
    ASSERT_TRUE(WaitBuilt(menu, parent, 100));

    HMENU top = ::GetSubMenu(parent.GetSafeHmenu(), 0);
    ASSERT_TRUE(top);
    ASSERT_EQ(GetMenuItemCount(top), 4);
    EXPECT_EQ(Text(top, 0), "a");
    EXPECT_EQ(Text(top, 1), "c");
    EXPECT_EQ(Text(top, 2), "V");
    EXPECT_EQ(Text(top, 3), "x");
    HMENU a = ::GetSubMenu(top, 0);
    ASSERT_EQ(GetMenuItemCount(a), 1);  // no b: it holds no template
    EXPECT_EQ(Text(a, 0), "y");
    // a takes 100, y 101, c 102, w 103, V 104, x 105.
    EXPECT_EQ(GetMenuItemID(a, 0), 101u);
    EXPECT_EQ(GetMenuItemID(::GetSubMenu(top, 1), 0), 103u);
    EXPECT_EQ(GetMenuItemID(top, 2), 104u);
    EXPECT_EQ(GetMenuItemID(top, 3), 105u);
    CString path;
    menu.GetPathForId(path, 103);
    EXPECT_EQ(Utf16ToUtf8(path.GetString()), t + "/c/w.tpl");
    menu.GetPathForId(path, 100);  // a sub-menu's id names no file
    EXPECT_TRUE(path.IsEmpty());

    // After another build the old ids name nothing until the menu is attached again.
    std::filesystem::remove(t + "/c/w.tpl");
    menu.RequestRefresh();
    bool forgotten = false;
    for (int i = 0; i < 2000 && !forgotten; ++i) {
        menu.GetPathForId(path, 103);
        forgotten = path.IsEmpty();
        if (!forgotten) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(forgotten);
    CMenu again;
    ASSERT_TRUE(again.CreatePopupMenu());
    again.AppendMenu(MF_STRING, 1, u"Templates");
    ASSERT_TRUE(WaitBuilt(menu, again, 100));
    menu.GetPathForId(path, 103);
    EXPECT_EQ(Utf16ToUtf8(path.GetString()), t + "/x.tpl");  // c is gone: V 102, x 103
    EXPECT_EQ(menu.AttachToMenu(&again, u"No such item", 100, TRUE), E_UNEXPECTED);
}

// The menu as text: items by name, a sub-menu as name{...}, separated by blanks.
std::string Describe(HMENU menu) {
    std::string out;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        if (i) out += " ";
        out += Text(menu, i);
        if (HMENU sub = ::GetSubMenu(menu, i)) out += "{" + Describe(sub) + "}";
    }
    return out;
}

TEST(DirectoryMenuTest, WhatAFolderShows) {
    struct Case {
        std::vector<std::string> folders, files;
        int depth;
        std::string shown;
    } cases[] = {
        // Two files left out in a row do not hide the one after them.
        {{}, {"k1.txt", "k2.txt", "k3.tpl", "k4.txt"}, 2, "k3"},
        // A match below the levels read gives no sub-menu.
        {{"d1/d2"}, {"d1/d2/deep.tpl"}, 2, ""},
        {{"d1/d2"}, {"d1/d2/deep.tpl"}, 3, "d1{d2{deep}}"},
        // A folder named like a template is no item; a name that is only the extension neither.
        {{"e.tpl"}, {"f.TPL", ".tpl"}, 2, "f"},
        {{"g", "h"}, {"g/one.tpl", "g/two.tpl", "h/n.txt"}, 2, "g{one two}"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string t = dir.file("t");
        ASSERT_TRUE(std::filesystem::create_directories(t));
        for (const std::string& d : c.folders) ASSERT_TRUE(std::filesystem::create_directories(t + "/" + d));
        for (const std::string& f : c.files) Touch(t + "/" + f);
        CDirectoryMenu menu(CString(Utf8ToUtf16(t).c_str()), Tpl{}, c.depth);
        CMenu parent;
        ASSERT_TRUE(parent.CreatePopupMenu());
        parent.AppendMenu(MF_STRING, 1, u"Templates");
        ASSERT_TRUE(WaitBuilt(menu, parent, 1));
        EXPECT_EQ(Describe(::GetSubMenu(parent.GetSafeHmenu(), 0)), c.shown) << c.shown;
        // A second attachment of the same build shows the same.
        CMenu again;
        ASSERT_TRUE(again.CreatePopupMenu());
        again.AppendMenu(MF_STRING, 1, u"Templates");
        ASSERT_EQ(menu.AttachToMenu(&again, u"Templates", 1, TRUE), S_OK);
        EXPECT_EQ(Describe(::GetSubMenu(again.GetSafeHmenu(), 0)), c.shown) << c.shown;
    }
}

TEST(DirectoryMenuTest, AFolderThatCannotBeReadKeepsTheUsersSetting) {
    TempDir dir;
    const CString missing(Utf8ToUtf16(dir.file("gone")).c_str());
    CDirectoryMenu menu(missing, Tpl{}, 3);
    CMenu parent;
    ASSERT_TRUE(parent.CreatePopupMenu());
    parent.AppendMenu(MF_STRING, 1, u"Templates");
    // The program's folder stands in (it holds no templates), the setting stays.
    ASSERT_TRUE(WaitBuilt(menu, parent, 1));
    EXPECT_EQ(GetMenuItemCount(::GetSubMenu(parent.GetSafeHmenu(), 0)), 0);
    EXPECT_EQ(menu.GetFolder(), missing);
    // Made later, the folder itself is read at the next refresh.
    std::filesystem::create_directories(dir.file("gone"));
    Touch(dir.file("gone/n.tpl"));
    menu.RequestRefresh();
    bool found = false;
    for (int i = 0; i < 2000 && !found; ++i) {
        CMenu next;
        ASSERT_TRUE(next.CreatePopupMenu());
        next.AppendMenu(MF_STRING, 1, u"Templates");
        found = WaitBuilt(menu, next, 1) && Text(::GetSubMenu(next.GetSafeHmenu(), 0), 0) == "n";
        if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(found);
}

TEST(DirectoryMenuTest, RefreshesRaceAttachingAndTheMenusEnd) {
    TempDir dir;
    const std::string t = dir.file("many");
    std::filesystem::create_directories(t + "/sub");
    for (int i = 0; i < 300; ++i) Touch(t + (i % 3 ? "/f" : "/sub/f") + std::to_string(i) + ".tpl");
    {
        CDirectoryMenu menu(CString(Utf8ToUtf16(t).c_str()), Tpl{}, 3);
        for (int round = 0; round < 40; ++round) {
            menu.RequestRefresh();
            CMenu parent;
            ASSERT_TRUE(parent.CreatePopupMenu());
            parent.AppendMenu(MF_STRING, 1, u"Templates");
            const HRESULT hr = menu.AttachToMenu(&parent, u"Templates", 1000, round % 2);
            EXPECT_TRUE(hr == S_OK || hr == E_FAIL);
            CString path;
            menu.GetPathForId(path, 1001);
        }
    }
    // Destroyed while its first read is still running.
    for (int i = 0; i < 10; ++i) {
        CDirectoryMenu menu(CString(Utf8ToUtf16(t).c_str()), Tpl{}, 3);
        std::this_thread::sleep_for(std::chrono::microseconds(200 * i));
    }
}

}  // namespace dirmenutest
