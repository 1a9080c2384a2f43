// The owner-drawn menus: key texts from the accelerator table and the user's bindings, a large
// popup converted and restored, images of the toolbar loaded last, mnemonics, and the pixels of an
// item with an image.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "platform/gdi/Gdi.h"
#include "platform/user/Input.h"
#include "platform/user/Window.h"
#include "platform/win/Text.h"
#include "tests/support/MenuScript.h"
#include "tests/ui/framework/UiTestSupport.h"
#include "ui/framework/bars/CoolMenuManager.h"

namespace coolmenutest {

// The image tests rely on toolbar 128 having buttons for kSave and kOpen but none for kOther.
constexpr UINT kSave = 57603, kOpen = 57601, kOther = 40001;

struct Key {
    BYTE flags;
    WORD key;
    // Orders by flags first and key second, which fixes the order in which bindings are handed
    // out. F2 has only FVIRTKEY set, so it sorts before Ctrl+S, whose flags also hold FCONTROL;
    // the expected text "F2, Ctrl+S" follows that order.
    bool operator<(const Key& o) const { return flags != o.flags ? flags < o.flags : key < o.key; }
};

// Answers the manager's questions about keys from plain data that a test can change between two
// openings of a menu. The accelerator handles are borrowed: the fixture loads and destroys the
// table, and second is either null or the same handle again.
class FakeKeys : public ICoolMenuKeys {
public:
    HACCEL table = nullptr, second = nullptr;
    std::map<Key, UINT> bound;  // the user's bindings of the default context
    void GetFrameAcceleratorTables(HWND, HACCEL tables[3]) override {
        tables[0] = table;
        tables[1] = second;
        tables[2] = nullptr;
    }
    // *position counts the bindings already passed, so a caller starts at 0 and calls again with
    // the value it got back. With F2 bound to kSave and Ctrl+S to kOther, the first call for kSave
    // gives F2 and sets *position to 1; the second skips F2, finds another command on Ctrl+S and
    // returns FALSE. On FALSE the outputs keep their old values.
    BOOL FindNextKeyBinding(UINT command, BYTE* flags, WORD* key, int* position) override {
        int i = 0;
        for (const auto& [k, c] : bound) {
            if (i++ < *position || c != command) continue;
            *flags = k.flags;
            *key = k.key;
            *position = i;
            return TRUE;
        }
        return FALSE;
    }
    // Looks at the key alone, whatever command it belongs to. This is how a key of the accelerator
    // table can be recognised as taken by another command.
    BOOL IsKeyBound(BYTE flags, WORD key) override { return bound.count({flags, key}) != 0; }
};

class CoolMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"CoolMenuTestFrame";
        // The result is not checked because SetUp runs once per test: when tests share a process,
        // the class already exists from the second one on, and CreateWindowExW below finds it.
        RegisterClassW(&wc);
        frame = CreateWindowExW(0, wc.lpszClassName, u"Frame", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                                nullptr, nullptr);
        ASSERT_TRUE(frame);
        keys.table = LoadAcceleratorsW(resources.library, MAKEINTRESOURCEW(200));
        ASSERT_TRUE(keys.table);
        // The frame must exist by now, since the manager works on messages sent to it; Open and
        // Close do nothing but send such messages.
        manager.Install(frame);
    }
    // The manager is reset first, while the menu and the frame it worked on still exist. The popup
    // is never attached to the frame, so DestroyWindow would not free it and it needs its own
    // DestroyMenu.
    void TearDown() override {
        manager.Reset();
        if (menu) DestroyMenu(menu);
        DestroyWindow(frame);
        DestroyAcceleratorTable(keys.table);
    }
    // Asks the manager rather than the system, because a converted item is owner-drawn. The FALSE
    // makes id a command id and not a position.
    std::string Text(UINT id) {
        CString t;
        EXPECT_TRUE(manager.GetMenuItemText(menu, id, FALSE, &t));
        return Utf16ToUtf8(t.GetString());
    }
    // Sends what the system sends just before a popup is shown, with the popup's handle in wParam.
    // The manager converts the items in answer to it.
    void Open() { SendMessageW(frame, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0); }
    // Flags of 0xFFFF together with a null menu handle are the system's way of saying that the
    // menu has closed. The manager turns the items back into strings on this message.
    void Close() { SendMessageW(frame, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0); }
    // Returns all type flags of the item, so callers mask out MFT_OWNERDRAW. Separators share the
    // id 0 and have to be asked for by position.
    UINT Type(UINT item, BOOL byPosition) {
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE;
        EXPECT_TRUE(GetMenuItemInfoW(menu, item, byPosition, &info));
        return info.fType;
    }

    uitest::ResourceLibrary resources;
    FakeKeys keys;
    // Members are constructed in the order of declaration and destroyed in reverse, so keys has to
    // stand before the manager that is built on it.
    CCoolMenuManager manager{keys};
    HWND frame = nullptr;
    HMENU menu = nullptr;
};

TEST_F(CoolMenuTest, KeyTextsJoinTheUsersBindingsAndTheTablesFreeKeys) {
    // Ctrl+S is also the key that accelerator table 200 gives kSave, which is why it shows up in
    // the cases without any user binding.
    const Key f2{FVIRTKEY, VK_F2}, ctrlS{FVIRTKEY | FCONTROL, 'S'};
    struct Case {
        std::map<Key, UINT> bound;
        const char* want;
        bool twice = false;  // the frame's table gives the program's keys again
    } cases[] = {
        {{}, "&Save\tCtrl+S"},
        {{{f2, kSave}}, "&Save\tF2, Ctrl+S"},
        {{{f2, kSave}, {ctrlS, kOther}}, "&Save\tF2"},  // Ctrl+S was taken by another command
        {{}, "&Save\tCtrl+S", true},
        {{{f2, kSave}}, "&Save\tF2, Ctrl+S", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        keys.bound = c.bound;
        // With twice set, both slots hold the same table and Ctrl+S is met two times for kSave.
        // The expected text still names it once.
        keys.second = c.twice ? keys.table : nullptr;
        menu = CreatePopupMenu();
        AppendMenuW(menu, MF_STRING, kSave, u"&Save\tCtrl+Q");  // an old key text is replaced
        Open();
        EXPECT_EQ(Text(kSave), c.want);
        EXPECT_TRUE(Type(kSave, FALSE) & MFT_OWNERDRAW);
        Close();
        EXPECT_EQ(Type(kSave, FALSE) & MFT_OWNERDRAW, 0u);
        WCHAR buffer[64] = {};
        // Closing brings back the string type but not the old string: the item was appended with
        // Ctrl+Q and is left with the key text built on opening.
        GetMenuStringW(menu, kSave, buffer, 64, MF_BYCOMMAND);
        EXPECT_EQ(Utf16ToUtf8(buffer), c.want);
        DestroyMenu(menu);
        // Cleared so that TearDown does not destroy the same menu again, also when an assertion
        // ends the test early.
        menu = nullptr;
    }
    EXPECT_EQ(manager.RecordCount(), 0u);
}

TEST_F(CoolMenuTest, ALargePopupConvertsAndRestoresToItsOldTexts) {
    // Without key texts the strings must come back exactly as they were appended.
    manager.m_showKeys = FALSE;
    menu = CreatePopupMenu();
    HMENU sub = CreatePopupMenu();
    AppendMenuW(sub, MF_STRING, 9000, u"Inner");
    for (UINT i = 0; i < 200; ++i) {
        // Separators fall on i = 49, 99, 149 and 199, which leaves 196 string items. Of these, the
        // ones whose i is a multiple of 7 are greyed, such as 1000 and 1007.
        if (i % 50 == 49) AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        else AppendMenuW(menu, MF_STRING | (i % 7 ? 0 : MF_GRAYED), 1000 + i,
                         CString(Utf8ToUtf16("Item &" + std::to_string(i)).c_str()));
    }
    AppendMenuW(menu, MF_OWNERDRAW, 8000, reinterpret_cast<LPCWSTR>(ULONG_PTR(0x12345678)));  // another scheme's
    AppendMenuW(menu, MF_STRING, 0xF060, u"Close");  // a system command without a sub-menu
    AppendMenuW(menu, MF_STRING, 65000, u"View");    // above the system commands: an ordinary one
    // From here on sub belongs to menu, and the DestroyMenu in TearDown frees both.
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"Sub");
    const int count = GetMenuItemCount(menu);

    Open();
    int converted = 0;
    // Counts by position, because the separators cannot be told apart by id.
    for (int i = 0; i < count; ++i) converted += (Type(UINT(i), TRUE) & MFT_OWNERDRAW) ? 1 : 0;
    EXPECT_EQ(converted, 196 + 1 /* the foreign one */ + 1 /* 65000 */ + 1 /* the sub-menu */);
    // One less than the 199 owner-drawn items: the foreign item was owner-drawn before the popup
    // opened and gets no record. The separators and 0xF060 are not converted at all.
    EXPECT_EQ(manager.RecordCount(), 198u);
    EXPECT_TRUE(Type(65000, FALSE) & MFT_OWNERDRAW);
    EXPECT_EQ(Text(1013), "Item &13");
    // This item was left a plain string, yet its text can still be asked for through the manager.
    EXPECT_EQ(Text(0xF060), "Close");
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_DATA;
    ASSERT_TRUE(GetMenuItemInfoW(menu, 8000, FALSE, &info));
    // The foreign item's data must come through untouched, since its owner finds its own drawing
    // data by it.
    EXPECT_EQ(info.dwItemData, ULONG_PTR(0x12345678));
    // Neither measured nor drawn: the data is not one of the manager's records.
    MEASUREITEMSTRUCT m{ODT_MENU, 0, 8000, 0, 0, info.dwItemData};
    EXPECT_FALSE(manager.OnMeasureItem(&m));

    Close();
    EXPECT_EQ(manager.RecordCount(), 0u);
    for (UINT i = 0; i < 200; ++i) {
        if (i % 50 == 49) continue;
        ASSERT_EQ(Type(1000 + i, FALSE) & MFT_OWNERDRAW, 0u);
        WCHAR buffer[64] = {};
        GetMenuStringW(menu, 1000 + i, buffer, 64, MF_BYCOMMAND);
        ASSERT_EQ(Utf16ToUtf8(buffer), "Item &" + std::to_string(i));
        // Greying is part of the item's state, not its type, and has to survive both the
        // conversion and the way back.
        ASSERT_EQ(GetMenuState(menu, 1000 + i, MF_BYCOMMAND) & MF_GRAYED, (i % 7 ? 0u : MF_GRAYED));
    }
    // Closing must restore only what the manager converted, so the foreign item stays owner-drawn.
    // The last position, checked next, is the sub-menu.
    EXPECT_TRUE(Type(8000, FALSE) & MFT_OWNERDRAW);
    EXPECT_EQ(Type(UINT(count - 1), TRUE) & MFT_OWNERDRAW, 0u);
}

TEST_F(CoolMenuTest, MnemonicsExecuteOneMatchAndStepThroughSeveral) {
    manager.m_showKeys = FALSE;
    menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, kOpen, u"&Open");
    AppendMenuW(menu, MF_STRING, kOther, u"&other");
    AppendMenuW(menu, MF_STRING, kSave, u"&Save");
    AppendMenuW(menu, MF_STRING, 40002, u"Pl&ain");
    Open();
    // Makes the item at the given position the only highlighted one. A position of -1 equals no
    // index and so clears the highlight everywhere.
    auto highlight = [&](int position) {
        for (int i = 0; i < 4; ++i) {
            MENUITEMINFOW info{};
            info.cbSize = sizeof info;
            info.fMask = MIIM_STATE;
            info.fState = i == position ? MFS_HILITE : 0;
            SetMenuItemInfoW(menu, UINT(i), TRUE, &info);
        }
    };
    // The answer holds a position in its low word and an action in its high word. Two items share
    // the letter o: from position 0 the next match is 1, and from 1 the search wraps round to 0. A
    // single match is executed at once, and a letter without a match gives 0. Case does not matter
    // on either side.
    struct Case {
        int highlighted;
        WCHAR typed;
        LRESULT want;
    } cases[] = {
        {-1, u'o', MAKELRESULT(0, MNC_SELECT)}, {0, u'O', MAKELRESULT(1, MNC_SELECT)},
        {1, u'o', MAKELRESULT(0, MNC_SELECT)},  // none after the highlighted one: the first
        {-1, u's', MAKELRESULT(2, MNC_EXECUTE)}, {-1, u'A', MAKELRESULT(3, MNC_EXECUTE)},
        {-1, u'x', 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.highlighted << " " << char(c.typed));
        highlight(c.highlighted);
        EXPECT_EQ(SendMessageW(frame, WM_MENUCHAR, MAKEWPARAM(c.typed, MF_POPUP), reinterpret_cast<LPARAM>(menu)),
                  c.want);
    }
    Close();
}

// Makes a row of images, each a coloured block with a margin of 4 pixels in the mask colour. At 16
// x 15 the second image fills x 20 to 27 and y 4 to 10. There must be at least as many colours as
// images, and the caller deletes the bitmap.
HBITMAP Strip(int images, int width, int height, const std::vector<COLORREF>& colours) {
    HDC screen = GetDC(nullptr);
    // Made compatible with the screen, because a fresh memory DC holds a monochrome bitmap and
    // would give one without colours.
    HBITMAP b = CreateCompatibleBitmap(screen, width * images, height);
    ReleaseDC(nullptr, screen);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, b);
    RECT all = {0, 0, width * images, height};
    FillRect(dc, &all, GetSysColorBrush(COLOR_BTNFACE));  // the mask colour
    for (int i = 0; i < images; ++i) {
        RECT r = {i * width + 4, 4, i * width + width - 4, height - 4};
        HBRUSH brush = CreateSolidBrush(colours[size_t(i)]);
        FillRect(dc, &r, brush);
        DeleteObject(brush);
    }
    // The bitmap has to leave the DC before it is handed out, as it can be selected into only one
    // DC at a time.
    SelectObject(dc, old);
    DeleteDC(dc);
    return b;
}

TEST_F(CoolMenuTest, TheToolbarLoadedLastGivesTheImageAndItemsDrawIt) {
    EXPECT_FALSE(manager.LoadToolbar(60999));  // no such toolbar
    HBITMAP first = Strip(2, 16, 15, {RGB(255, 0, 0), RGB(0, 0, 255)});
    HBITMAP second = Strip(1, 16, 15, {RGB(0, 160, 0)});
    HBITMAP wrong = Strip(1, 20, 20, {RGB(0, 0, 0)});
    // The 0 stands for a separator and uses up no image, so kOpen gets image 0 and kSave image 1.
    // The next call appends image 2 and moves kSave to it.
    ASSERT_TRUE(manager.AddToolbarImages(first, 16, 15, {kOpen, 0, kSave}, FALSE));
    ASSERT_TRUE(manager.AddToolbarImages(second, 16, 15, {kSave}, FALSE));
    // Refused because 20 x 20 does not match the 16 x 15 of the images already held; kOther
    // therefore stays without an image.
    EXPECT_FALSE(manager.AddToolbarImages(wrong, 20, 20, {kOther}, FALSE));
    EXPECT_EQ(manager.FindImage(kOpen), 0);
    EXPECT_EQ(manager.FindImage(kSave), 2);
    EXPECT_EQ(manager.FindImage(kOther), -1);
    EXPECT_EQ(manager.GetButtonSize().cx, 20);
    // The bitmaps go before anything is drawn, so the drawing further down also needs the manager
    // to hold the images itself.
    DeleteObject(first);
    DeleteObject(second);
    DeleteObject(wrong);

    manager.m_showKeys = FALSE;
    menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, kSave, u"&Save");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    // A name and its key are measured with a gap between them.
    const char16_t* texts[] = {u"Previous Measure", u"Ctrl+Page Up", u"Previous Measure\tCtrl+Page Up", u"x"};
    for (UINT i = 0; i < 4; ++i) AppendMenuW(menu, MF_STRING, 9101 + i, texts[i]);
    Open();
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_DATA;
    // Read after Open, since the conversion is what puts the manager's record into the item data.
    // The measure and draw messages below carry it back.
    ASSERT_TRUE(GetMenuItemInfoW(menu, kSave, FALSE, &info));
    MEASUREITEMSTRUCT m{ODT_MENU, 0, kSave, 0, 0, info.dwItemData};
    ASSERT_TRUE(SendMessageW(frame, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&m)));
    EXPECT_GE(m.itemHeight, UINT(GetSystemMetrics(SM_CYMENU)));
    int widths[4] = {};
    for (UINT i = 0; i < 4; ++i) {
        MENUITEMINFOW item = info;
        ASSERT_TRUE(GetMenuItemInfoW(menu, 9101 + i, FALSE, &item));
        MEASUREITEMSTRUCT w{ODT_MENU, 0, 9101 + i, 0, 0, item.dwItemData};
        ASSERT_TRUE(SendMessageW(frame, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&w)));
        widths[i] = int(w.itemWidth);
    }
    // Both texts, 20 pixels apart, on the same frame and button room as a lone "x".
    EXPECT_GE(widths[2] - widths[0], 20 + widths[1] - widths[3]);
    // A plain separator stays the system's.
    EXPECT_EQ(Type(1, TRUE) & MFT_OWNERDRAW, 0u);

    HDC screen = GetDC(nullptr);
    HBITMAP canvas = CreateCompatibleBitmap(screen, 120, 20);
    ReleaseDC(nullptr, screen);
    // Three pixels are probed for each state: inside the image's block, in the button beside the
    // block, and in the text area. Selection colours only the text area, while a check mark
    // changes only the ground of the button.
    struct Case {
        UINT state;
        COLORREF image, corner, text;
    } cases[] = {
        {0, RGB(0, 160, 0), GetSysColor(COLOR_MENU), GetSysColor(COLOR_MENU)},
        {ODS_SELECTED, RGB(0, 160, 0), GetSysColor(COLOR_MENU), GetSysColor(COLOR_HIGHLIGHT)},
        {ODS_CHECKED, RGB(0, 160, 0), GetSysColor(COLOR_3DLIGHT), GetSysColor(COLOR_MENU)},
        // Embossed: the image's shape in the shadow colour over its highlight shifted by one.
        {ODS_GRAYED, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_MENU), GetSysColor(COLOR_MENU)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, canvas);
        RECT all = {0, 0, 120, 20};
        FillRect(dc, &all, GetSysColorBrush(COLOR_MENU));
        // For a menu, hwndItem carries the menu handle instead of a window.
        DRAWITEMSTRUCT d{ODT_MENU, 0, kSave, ODA_DRAWENTIRE, c.state, reinterpret_cast<HWND>(menu), dc, {0, 0, 120, 20},
                         info.dwItemData};
        ASSERT_TRUE(SendMessageW(frame, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&d)));
        // The button (20 x 19) is centred at (10, 10); the image sits 2 pixels in, its filled part 4 further.
        EXPECT_EQ(GetPixel(dc, 10, 10), c.image);
        // The image starts at 2 and its block at 6, so this pixel lies in the masked margin, where
        // the button's ground must show through.
        EXPECT_EQ(GetPixel(dc, 3, 3), c.corner);
        EXPECT_EQ(GetPixel(dc, 110, 2), c.text);  // right of the button, above the text
        SelectObject(dc, old);
        DeleteDC(dc);
    }
    DeleteObject(canvas);
    Close();
}

// A checked radio item without an image shows a dot of 4 pixels in the middle of its mark, on the
// mark's ground; unchecked it shows nothing.
TEST_F(CoolMenuTest, ACheckedRadioItemShowsADot) {
    ASSERT_TRUE(manager.LoadToolbar(128));  // the button size; kOther has no image
    menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, kOther, u"&Other");
    AppendMenuW(menu, MF_STRING, kOpen + 100, u"&Next");
    // The check is set before Open, so that the conversion meets an item that is already a checked
    // radio item.
    ASSERT_TRUE(CheckMenuRadioItem(menu, 0, 1, 0, MF_BYPOSITION));
    Open();
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_DATA;
    ASSERT_TRUE(GetMenuItemInfoW(menu, kOther, FALSE, &info));
    const int w = GetSystemMetrics(SM_CXMENUCHECK), h = GetSystemMetrics(SM_CYMENUCHECK);
    const SIZE button = manager.GetButtonSize();
    // The mark is centred in the button, and the button in the 20 pixel high item. With a 20 x 19
    // button and a 13 x 13 mark, left is 3, top is 0 + 3 and the middle is at (9, 9).
    const int left = (int(button.cx) - w) / 2, top = (20 - int(button.cy)) / 2 + (int(button.cy) - h) / 2;
    const int cx = left + w / 2, cy = top + h / 2;
    HDC screen = GetDC(nullptr);
    HBITMAP canvas = CreateCompatibleBitmap(screen, 120, 20);
    ReleaseDC(nullptr, screen);
    // The menu item stays checked through both passes, so the second one shows that the drawing
    // follows the state in the message.
    for (UINT state : {UINT(ODS_CHECKED), 0u}) {
        SCOPED_TRACE(state);
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, canvas);
        RECT all = {0, 0, 120, 20};
        FillRect(dc, &all, GetSysColorBrush(COLOR_MENU));
        DRAWITEMSTRUCT d{ODT_MENU, 0, kOther, ODA_DRAWENTIRE, state, reinterpret_cast<HWND>(menu), dc, {0, 0, 120, 20},
                         info.dwItemData};
        ASSERT_TRUE(SendMessageW(frame, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&d)));
        int dot = 0, outside = 0;
        // Sorts the black pixels of the mark into those within 2 of its middle, a 5 x 5 square,
        // and those outside it, of which there must be none.
        for (int x = left; x < left + w; ++x)
            for (int y = top; y < top + h; ++y)
                if (GetPixel(dc, x, y) == RGB(0, 0, 0)) ++(std::abs(x - cx) <= 2 && std::abs(y - cy) <= 2 ? dot : outside);
        EXPECT_EQ(0, outside);
        if (state) {
            EXPECT_GE(dot, 4);
            EXPECT_EQ(GetSysColor(COLOR_BTNHIGHLIGHT), GetPixel(dc, left + 1, top + 1));
        } else {
            EXPECT_EQ(0, dot);
            EXPECT_EQ(GetSysColor(COLOR_MENU), GetPixel(dc, left + 1, top + 1));
        }
        SelectObject(dc, old);
        DeleteDC(dc);
    }
    DeleteObject(canvas);
    Close();
}

// The toolbar resource of the library gives each of its buttons the image of its place, skipping
// the separator; the 256-colour form reads the same resource.
TEST_F(CoolMenuTest, ToolbarsOfTheLibraryGiveTheirButtonsTheirImages) {
    ASSERT_TRUE(manager.LoadToolbar(128));
    EXPECT_EQ(manager.FindImage(57600), 0);
    EXPECT_EQ(manager.FindImage(kOpen), 1);
    EXPECT_EQ(manager.FindImage(kSave), 2);
    EXPECT_EQ(manager.GetButtonSize().cx, 20);
    EXPECT_FALSE(manager.LoadToolbarBitmap(128, 60999));  // no such bitmap
    // The images are appended to the three already loaded, so kSave, third in the toolbar, moves
    // from 2 to 3 + 2 = 5.
    ASSERT_TRUE(manager.LoadToolbarBitmap(128, 128));
    EXPECT_EQ(manager.FindImage(kSave), 5);  // the toolbar loaded last wins
}

// Through the platform's own menu loop (headless: the pick is scripted, nothing is painted): the
// popup converts when it opens, the pick comes back, and the items are strings again afterwards.
TEST_F(CoolMenuTest, APopupOfTheMenuLoopGetsItsKeysAndIsRestored) {
    menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, kOpen, u"&Open");
    AppendMenuW(menu, MF_STRING, kSave, u"&Save");
    // The pick has to be set up first, because TrackPopupMenu returns only when the menu loop has
    // ended.
    MenuScriptPick(kSave);
    // TPM_RETURNCMD makes the call return the picked id instead of posting a command to the frame.
    const UINT picked = UINT(TrackPopupMenu(menu, TPM_RETURNCMD, 10, 10, 0, frame, nullptr));
    EXPECT_EQ(picked, kSave);
    EXPECT_EQ(manager.RecordCount(), 0u);
    EXPECT_EQ(Type(kSave, FALSE) & MFT_OWNERDRAW, 0u);
    WCHAR buffer[64] = {};
    GetMenuStringW(menu, kSave, buffer, 64, MF_BYCOMMAND);
    EXPECT_EQ(Utf16ToUtf8(buffer), "&Save\tCtrl+S");
}

}  // namespace coolmenutest
