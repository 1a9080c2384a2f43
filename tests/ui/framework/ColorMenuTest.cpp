// The colour menu: the text column's width, item data by command, and the pixels of a swatch,
// its selection frame and the check mark.
#include <gtest/gtest.h>

#include "platform/gdi/Gdi.h"
#include "platform/user/Window.h"
#include "tests/ui/framework/UiTestSupport.h"
#include "ui/framework/bars/ColorMenu.h"

namespace {

UINT MeasuredWidth(CColorMenu& menu, UINT id) {
    MEASUREITEMSTRUCT m{};
    m.CtlType = ODT_MENU;
    m.itemID = id;
    menu.MeasureItem(&m);
    EXPECT_EQ(16u, m.itemHeight);
    return m.itemWidth;
}

// The record the system hands the owner for the item.
ULONG_PTR ItemData(CColorMenu& menu, UINT id) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_DATA;
    EXPECT_TRUE(::GetMenuItemInfoW(menu.GetSafeHmenu(), id, FALSE, &info));
    return info.dwItemData;
}

// The item drawn whole in the state over an 80 x 16 target.
void DrawInto(CColorMenu& menu, UINT id, UINT state, HDC dc) {
    DRAWITEMSTRUCT d{};
    d.CtlType = ODT_MENU;
    d.itemID = id;
    d.itemAction = ODA_DRAWENTIRE;
    d.itemState = state;
    d.hDC = dc;
    d.rcItem = {0, 0, 80, 16};
    d.itemData = ItemData(menu, id);
    menu.DrawItem(&d);
}

TEST(ColorMenuTest, TextColumnGrowsOnlyInAVariableWidthMenu) {
    CColorMenu fixed(TRUE);
    ASSERT_TRUE(fixed.CreatePopupMenu());
    ASSERT_TRUE(fixed.AddColorItem(100, RGB(255, 0, 0), u"A rather long colour name", FALSE, 7));
    EXPECT_EQ(42u, MeasuredWidth(fixed, 100));

    CColorMenu variable(FALSE);
    ASSERT_TRUE(variable.CreatePopupMenu());
    ASSERT_TRUE(variable.AddColorItem(100, RGB(255, 0, 0), u"Red", FALSE, 1));
    ASSERT_TRUE(variable.AddColorItem(101, RGB(0, 0, 255), u"A rather long colour name", TRUE, 2));
    const UINT wide = MeasuredWidth(variable, 100);
    EXPECT_GT(wide, 42u);
    EXPECT_EQ(UINT(variable.GetTextColumnWidth() + 32), wide);
    // Never shrinks: with only a short name left the column stays.
    variable.RemoveAllItems();
    EXPECT_EQ(0, variable.GetMenuItemCount());
    ASSERT_TRUE(variable.AddColorItem(102, RGB(0, 255, 0), u"G", FALSE, 3));
    EXPECT_EQ(wide, MeasuredWidth(variable, 102));
    EXPECT_EQ(3u, variable.GetItemData(102));
    EXPECT_EQ(0u, variable.GetItemData(100));
    EXPECT_EQ(0u, variable.GetItemData(999));
}

TEST(ColorMenuTest, DrawsSwatchFrameAndCheckMark) {
    CColorMenu menu(TRUE);
    ASSERT_TRUE(menu.CreatePopupMenu());
    ASSERT_TRUE(menu.AddColorItem(200, RGB(10, 200, 30), u"Green", TRUE, 5));

    HDC screen = GetDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 80, 16);
    ReleaseDC(nullptr, screen);
    HDC mem = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(mem, bitmap);
    struct Case {
        UINT state;
        COLORREF back, text;
    } cases[] = {
        {ODS_CHECKED, GetSysColor(COLOR_MENU), GetSysColor(COLOR_MENUTEXT)},
        {ODS_CHECKED | ODS_SELECTED, GetSysColor(COLOR_HIGHLIGHT), GetSysColor(COLOR_HIGHLIGHTTEXT)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        DrawInto(menu, 200, c.state, mem);
        // The swatch starts at the 10-pixel text column + 16 and runs to the right edge less 1.
        EXPECT_EQ(RGB(10, 200, 30), GetPixel(mem, 50, 8));
        EXPECT_EQ(c.back, GetPixel(mem, 79, 8));
        EXPECT_EQ(c.back, GetPixel(mem, 50, 0));
        EXPECT_EQ((c.state & ODS_SELECTED) ? c.text : RGB(10, 200, 30), GetPixel(mem, 26, 8));
        // The check mark's corner.
        EXPECT_EQ(c.text, GetPixel(mem, 5, 11));
        EXPECT_EQ(c.back, GetPixel(mem, 14, 12));
    }
    // Item data that is not one of the menu's records draws nothing.
    DRAWITEMSTRUCT foreign{};
    foreign.hDC = mem;
    foreign.rcItem = {0, 0, 80, 16};
    foreign.itemData = reinterpret_cast<ULONG_PTR>(&foreign);
    menu.DrawItem(&foreign);
    EXPECT_EQ(RGB(10, 200, 30), GetPixel(mem, 50, 8));
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(bitmap);
}

// A greyed item (as the system hands it, greyed or disabled) draws its check mark and text in
// the disabled text colour and its picture by brightness, lit or not; an enabled one as it is.
TEST(ColorMenuTest, AGreyedItemDrawsInTheDisabledColoursLitOrNot) {
    HDC screen = GetDC(nullptr);
    HBITMAP picture = CreateCompatibleBitmap(screen, 16, 16);
    HBITMAP target = CreateCompatibleBitmap(screen, 80, 16);
    ReleaseDC(nullptr, screen);
    HDC mem = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(mem, picture);
    // Two colours, left and right: 0x3090d0 has brightness 0.3 x 48 + 0.59 x 144 + 0.11 x 208.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) SetPixel(mem, x, y, x < 8 ? RGB(0x30, 0x90, 0xd0) : RGB(255, 0, 0));
    SelectObject(mem, target);

    CColorMenu menu(TRUE);
    ASSERT_TRUE(menu.CreatePopupMenu());
    ASSERT_TRUE(menu.AddBitmapItem(300, picture, u"Snap", TRUE, 0));
    const COLORREF grey = GetSysColor(COLOR_GRAYTEXT);
    struct Case {
        UINT state;
        COLORREF back, ink, left, right;
    } cases[] = {
        {ODS_CHECKED, GetSysColor(COLOR_MENU), GetSysColor(COLOR_MENUTEXT), RGB(0x30, 0x90, 0xd0), RGB(255, 0, 0)},
        {ODS_CHECKED | ODS_GRAYED, GetSysColor(COLOR_MENU), grey, RGB(122, 122, 122), RGB(77, 77, 77)},
        {ODS_CHECKED | ODS_DISABLED, GetSysColor(COLOR_MENU), grey, RGB(122, 122, 122), RGB(77, 77, 77)},
        {ODS_CHECKED | ODS_GRAYED | ODS_SELECTED, GetSysColor(COLOR_HIGHLIGHT), grey, RGB(122, 122, 122),
         RGB(77, 77, 77)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        DrawInto(menu, 300, c.state, mem);
        // The picture starts after the 10-pixel text column and the 16-pixel check column.
        EXPECT_EQ(c.left, GetPixel(mem, 27, 8));
        EXPECT_EQ(c.right, GetPixel(mem, 40, 8));
        EXPECT_EQ(c.back, GetPixel(mem, 79, 8));
        EXPECT_EQ(c.ink, GetPixel(mem, 5, 11)) << "the check mark's corner";
        EXPECT_EQ(c.back, GetPixel(mem, 14, 12));
    }
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(target);
    DeleteObject(picture);
}

}  // namespace
