// The resource library module, loaded from beside the test program as the program loads it, and
// the loaders that read it: strings, menus, accelerators, dialog templates, bitmaps, icons, cursors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/Surface.h"
#include "platform/user/Accel.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/Display.h"
#include "platform/user/Input.h"
#include "platform/user/Menu.h"
#include "platform/user/Message.h"
#include "platform/user/ResourceImage.h"
#include "platform/user/Window.h"
#include "platform/win/Errors.h"
#include "platform/win/Module.h"
#include "platform/win/Resource.h"
#include "platform/win/Text.h"
#include "tests/resources/IconOnWhite.h"
#include "tests/support/TempDir.h"
#include "tests/support/DisplayLogs.h"

namespace {

// Loads the library before each test and frees it after, so no test depends on a handle left by
// another. The helpers turn windows, bitmaps and resources into plain values that the tests can
// compare.
class ResourceLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        module = LoadLibraryW(u"ZIZIZU14.dll");
        // A fatal failure here makes the test framework skip the test body but still run TearDown,
        // which is why TearDown checks module for null.
        ASSERT_NE(module, nullptr) << "the resource library is not beside the test program";
    }
    void TearDown() override {
        if (module) FreeLibrary(module);
        // The dialog test sends clicks and keys through the display, so the input is reset between
        // tests.
        DisplayResetInput();
    }
    // Handles the messages that are waiting and then returns, since PeekMessageW does not block on
    // an empty queue. The tests call it after simulated input and before checking its effect.
    // TranslateMessage makes character messages out of key presses.
    static void pump() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    // The zeroed buffer makes a failed call give an empty string; a title longer than 255 units is
    // cut.
    static std::u16string text(HWND hwnd) {
        WCHAR buf[256] = {};
        GetWindowTextW(hwnd, buf, 256);
        return buf;
    }
    static std::u16string className(HWND hwnd) {
        WCHAR buf[64] = {};
        GetClassNameW(hwnd, buf, 64);
        return buf;
    }
    // The middle of a window in screen coordinates, as GetWindowRect gives them; the tests pass it
    // on to DisplayClick.
    static POINT centre(HWND hwnd) {
        RECT rc;
        GetWindowRect(hwnd, &rc);
        return {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    }
    // A bitmap's pixel through a memory DC.
    static COLORREF pixel(HBITMAP bitmap, int x, int y) {
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, bitmap);
        COLORREF c = GetPixel(dc, x, y);
        // The bitmap must leave the DC before the caller can delete it or select it into another
        // DC.
        SelectObject(dc, old);
        DeleteDC(dc);
        return c;
    }
    // Copies a resource of the library into a vector. A missing one gives an empty vector, so
    // callers check the size before they index into it.
    std::vector<BYTE> resourceBytes(LPCWSTR name, LPCWSTR type) {
        HRSRC res = FindResourceW(module, name, type);
        if (!res) return {};
        const BYTE* p = static_cast<const BYTE*>(LockResource(LoadResource(module, res)));
        return std::vector<BYTE>(p, p + SizeofResource(module, res));
    }
    HMODULE module = nullptr;
};

TEST_F(ResourceLibraryTest, StringsComeByIdAndAMissingIdGivesNothing) {
    struct Case {
        UINT id;
        const char16_t* text;
    } cases[] = {{20001, u"Track Properties"}, {20003, u"MIDI channel"}, {20005, u"Channel %d"}, {20099, u""}};
    for (const Case& c : cases) {
        WCHAR buf[64] = {u'x'};
        // The text is built from the returned count, so the missing id 20099 must return 0 to
        // equal the empty string, and the x put into buf plays no part. Id 20005 comes back with
        // its %d untouched, because loading does no formatting; demoProc fills it in.
        int n = LoadStringW(module, c.id, buf, 64);
        EXPECT_EQ(std::u16string(buf, static_cast<size_t>(n)), c.text) << c.id;
    }
}

TEST_F(ResourceLibraryTest, MissingResourcesGiveTheDocumentedErrors) {
    // Cleared first, so that an error left by an earlier call cannot pass for the one expected
    // here.
    SetLastError(0);
    EXPECT_EQ(FindResourceW(module, MAKEINTRESOURCEW(999), RT_MENU), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    // Id 128 does exist under other types, such as RT_MENU. The type is looked for before the
    // name, so a type the library lacks gives its own error.
    EXPECT_EQ(FindResourceW(module, MAKEINTRESOURCEW(128), RT_RCDATA), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));

    // The loader runs while the argument is evaluated, so GetLastError in the body still sees the
    // loader's error. Each call is preceded by SetLastError(0) to keep one loader's error from
    // vouching for the next.
    auto expectMissing = [](const void* got, const char* what) {
        EXPECT_EQ(got, nullptr) << what;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND)) << what;
    };
    SetLastError(0);
    expectMissing(LoadMenuW(module, MAKEINTRESOURCEW(999)), "menu");
    SetLastError(0);
    expectMissing(LoadAcceleratorsW(module, MAKEINTRESOURCEW(999)), "accelerators");
    SetLastError(0);
    // No dialog procedure is needed, as the missing template is to stop the call before there is a
    // window.
    expectMissing(CreateDialogParamW(module, MAKEINTRESOURCEW(999), nullptr, nullptr, 0), "dialog");
    SetLastError(0);
    expectMissing(LoadBitmapW(module, MAKEINTRESOURCEW(999)), "bitmap");
    SetLastError(0);
    expectMissing(LoadIconW(module, MAKEINTRESOURCEW(999)), "icon");
    SetLastError(0);
    expectMissing(LoadCursorW(module, MAKEINTRESOURCEW(999)), "cursor");
    // A modal dialog reports failure as -1 instead of a null handle, so it does not go through the
    // lambda.
    EXPECT_EQ(DialogBoxParamW(module, MAKEINTRESOURCEW(999), nullptr, nullptr, 0), -1);
}

TEST_F(ResourceLibraryTest, MenuHasItsPopupsItemsAndStates) {
    HMENU menu = LoadMenuW(module, MAKEINTRESOURCEW(128));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(GetMenuItemCount(menu), 3);
    WCHAR buf[64];
    GetMenuStringW(menu, 0, buf, 64, MF_BYPOSITION);
    EXPECT_EQ(std::u16string(buf), u"&File");
    HMENU file = GetSubMenu(menu, 0);
    ASSERT_EQ(GetMenuItemCount(file), 5);
    // Found by command within the File popup. The text keeps the tab and the shortcut after it,
    // which belong to the item's string.
    GetMenuStringW(file, 57601, buf, 64, MF_BYCOMMAND);
    EXPECT_EQ(std::u16string(buf), u"&Open...\tCtrl+O");
    // A separator has no command to search for, so it is reached by position.
    EXPECT_TRUE(GetMenuState(file, 3, MF_BYPOSITION) & MF_SEPARATOR);
    EXPECT_EQ(GetMenuItemID(file, 4), 57665u);
    EXPECT_TRUE(GetMenuState(GetSubMenu(menu, 1), 57644, MF_BYCOMMAND) & MF_GRAYED);
    // MF_ENABLED is 0 and cannot be tested as a bit; an enabled item is one without MF_GRAYED.
    EXPECT_FALSE(GetMenuState(GetSubMenu(menu, 1), 57643, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_TRUE(GetMenuState(GetSubMenu(menu, 2), 32801, MF_BYCOMMAND) & MF_CHECKED);
    // The menu was never attached to a window, so nothing else destroys it; its popups go with it.
    DestroyMenu(menu);
}

TEST_F(ResourceLibraryTest, AcceleratorTableHoldsKeysAndCommands) {
    HACCEL table = LoadAcceleratorsW(module, MAKEINTRESOURCEW(128));
    ASSERT_NE(table, nullptr);
    // With a null destination the call copies nothing and returns the number of entries, which
    // fixes the size of the array below.
    ASSERT_EQ(CopyAcceleratorTableW(table, nullptr, 0), 6);
    ACCEL entries[6] = {};
    ASSERT_EQ(CopyAcceleratorTableW(table, entries, 6), 6);
    EXPECT_EQ(entries[1].fVirt, FVIRTKEY | FCONTROL);
    EXPECT_EQ(entries[1].key, 'O');
    EXPECT_EQ(entries[1].cmd, 57601);
    EXPECT_EQ(entries[4].key, 'Y');
    EXPECT_EQ(entries[4].cmd, 57644);
    // Compared for equality, not by single bits, so that a leftover flag would show.
    EXPECT_EQ(entries[5].fVirt, FVIRTKEY | FALT);  // the end mark is not part of the entry
    EXPECT_EQ(entries[5].key, VK_F6);
    EXPECT_EQ(entries[5].cmd, 32801);
    DestroyAcceleratorTable(table);
}

// Carries values both ways between a test and demoProc: module and name go in, and name, channel
// and mute come out when the dialog is ended. A channel or mute of -1 means that this has not
// happened. The dialog keeps a pointer to it, so it must outlive the dialog.
struct DemoValues {
    HMODULE module;
    std::u16string name;
    LRESULT channel = -1;
    LRESULT mute = -1;
};

// Fills the channel list on WM_INITDIALOG and collects the controls' values on OK or Cancel. With
// a name given, it also enters that name and presses OK by itself, which lets a modal dialog run
// without input.
INT_PTR CALLBACK demoProc(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* v = reinterpret_cast<DemoValues*>(lParam);
        // Only WM_INITDIALOG brings the creation parameter, so the pointer is stored with the
        // window for WM_COMMAND to fetch.
        SetWindowLongPtrW(dlg, DWLP_USER, lParam);
        WCHAR format[32] = {}, item[32];
        LoadStringW(v->module, 20005, format, 32);
        // The channels are named from 1 while the list counts from 0: index 0 is "Channel 1" and
        // index 15 is "Channel 16".
        for (int ch = 1; ch <= 16; ++ch) {
            swprintf(item, 32, format, ch);
            SendDlgItemMessageW(dlg, 1002, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
        }
        SendDlgItemMessageW(dlg, 1002, CB_SETCURSEL, 0, 0);
        if (!v->name.empty()) {
            SetDlgItemTextW(dlg, 1001, v->name.c_str());
            // Posted, not sent, so the command is handled from the message loop after
            // initialisation is over, with the name and the selection already in place.
            PostMessageW(dlg, WM_COMMAND, IDOK, 0);
        }
        return TRUE;
    }
    // The low word is the control's id. Cancel stores the values as OK does; the two differ in the
    // result passed to EndDialog.
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        auto* v = reinterpret_cast<DemoValues*>(GetWindowLongPtrW(dlg, DWLP_USER));
        WCHAR buf[64] = {};
        GetDlgItemTextW(dlg, 1001, buf, 64);
        v->name = buf;
        v->channel = SendDlgItemMessageW(dlg, 1002, CB_GETCURSEL, 0, 0);
        v->mute = SendDlgItemMessageW(dlg, 1003, BM_GETCHECK, 0, 0);
        // The command's id becomes the result, so DialogBoxParamW returns IDOK after OK.
        EndDialog(dlg, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

TEST_F(ResourceLibraryTest, DemoDialogIsBuiltFromItsTemplateAndTakesInput) {
    talvotest::TempDir dir;
    // An empty name keeps demoProc from closing the dialog by itself, leaving it open for the
    // input below.
    DemoValues values{module, u""};
    HWND dlg = CreateDialogParamW(module, MAKEINTRESOURCEW(300), nullptr, demoProc, reinterpret_cast<LPARAM>(&values));
    ASSERT_NE(dlg, nullptr);
    ShowWindow(dlg, SW_SHOW);
    pump();
    EXPECT_EQ(text(dlg), u"Track Properties");
    HWND name = GetDlgItem(dlg, 1001), channel = GetDlgItem(dlg, 1002), mute = GetDlgItem(dlg, 1003);
    ASSERT_TRUE(name && channel && mute);
    EXPECT_EQ(className(name), u"Edit");
    EXPECT_EQ(className(channel), u"ComboBox");
    EXPECT_EQ(className(mute), u"Button");
    EXPECT_EQ(GetWindowLongW(mute, GWL_STYLE) & BS_TYPEMASK, BS_AUTOCHECKBOX);
    EXPECT_EQ(text(mute), u"&Mute on load");
    // The sixteen entries are those demoProc added during creation, as CreateDialogParamW sends
    // WM_INITDIALOG before it returns.
    EXPECT_EQ(SendMessageW(channel, CB_GETCOUNT, 0, 0), 16);

    POINT m = centre(mute);
    DisplayClick(MouseButton::Left, m.x - 20, m.y);
    pump();
    // demoProc does nothing for this control's command; a BS_AUTOCHECKBOX button changes its own
    // state when clicked.
    EXPECT_EQ(SendMessageW(mute, BM_GETCHECK, 0, 0), BST_CHECKED);

    POINT n = centre(name);
    DisplayClick(MouseButton::Left, n.x, n.y);
    pump();
    // Typed characters go to the window with the focus, so the test stops here if the click did
    // not give it to the edit.
    ASSERT_EQ(GetFocus(), name);
    for (char16_t c : std::u16string(u"Bass")) DisplayChar(c);
    pump();
    EXPECT_EQ(text(name), u"Bass");

    // Two presses of the down key move the selection from index 0, set by demoProc, to index 2.
    // That entry is "Channel 3", the text looked for in the drawing log below.
    SetFocus(channel);
    DisplayKeyDown(VK_DOWN);
    DisplayKeyUp(VK_DOWN);
    DisplayKeyDown(VK_DOWN);
    DisplayKeyUp(VK_DOWN);
    pump();
    EXPECT_EQ(SendMessageW(channel, CB_GETCURSEL, 0, 0), 2);

    // The OK button ends it with the values the controls hold.
    POINT ok = centre(GetDlgItem(dlg, IDOK));
    DisplayClick(MouseButton::Left, ok.x, ok.y);
    pump();
    // demoProc wrote these when the OK click reached it as WM_COMMAND.
    EXPECT_EQ(values.name, u"Bass");
    EXPECT_EQ(values.channel, 2);
    EXPECT_EQ(values.mute, BST_CHECKED);

    // Has any outstanding painting done now, so the picture and the pixels read next show the
    // current state.
    UpdateWindow(dlg);
    EXPECT_TRUE(DisplayWritePng(dlg, dir.file("demo.png")));
    EXPECT_EQ(DisplayGetPixel(dlg, 2, 2), GetSysColor(COLOR_BTNFACE));
    RECT er;
    GetClientRect(name, &er);
    // Taken near the right end and at half height, away from the short text at the left, so it
    // shows the edit's ground and not a letter.
    EXPECT_EQ(DisplayGetPixel(name, er.right - 4, er.bottom / 2), GetSysColor(COLOR_WINDOW));
    // The selected entry may be logged for the dialog or for the combo box, so either log will do.
    EXPECT_TRUE(DisplayTextLog(dlg)->contains(u"Channel 3") || DisplayTextLog(channel)->contains(u"Channel 3"));
    DestroyWindow(dlg);
}

TEST_F(ResourceLibraryTest, ModalDialogFromTheLibraryReturnsItsResult) {
    // The name makes demoProc press OK on its own; without it the call would wait for input that
    // nobody sends.
    DemoValues values{module, u"Lead"};
    EXPECT_EQ(DialogBoxParamW(module, MAKEINTRESOURCEW(300), nullptr, demoProc, reinterpret_cast<LPARAM>(&values)), IDOK);
    EXPECT_EQ(values.name, u"Lead");
    // The selection is the first entry that demoProc set and the box was never clicked. Both
    // fields began as -1, so these values also prove that the controls were read.
    EXPECT_EQ(values.channel, 0);
    EXPECT_EQ(values.mute, BST_UNCHECKED);
}

// Answers only WM_INITDIALOG and touches no control, so what the tests find comes from the
// template.
INT_PTR CALLBACK plainProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

// The track-properties template: controls named by window class, radio groups, a trackbar, and
// styles added to a kind's own, each as its source line says.
TEST_F(ResourceLibraryTest, ControlsArriveWithTheClassesAndStylesTheirLinesGive) {
    HWND dlg = CreateDialogParamW(module, MAKEINTRESOURCEW(301), nullptr, plainProc, 0);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(text(dlg), u"Track Properties");
    // One control per row. The radio buttons 1104 and 1105 show why hasNot is needed: the first
    // carries WS_GROUP and WS_TABSTOP, the second must have neither, otherwise it would begin a
    // group of its own.
    struct Case {
        int id;
        const char16_t* cls;
        DWORD type;   // the low four style bits
        DWORD has;    // further bits that must be set
        DWORD hasNot;
    } cases[] = {
        {1102, u"Edit", ES_LEFT, WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0},
        {1104, u"Button", BS_AUTORADIOBUTTON, WS_GROUP | WS_TABSTOP, 0},
        {1105, u"Button", BS_AUTORADIOBUTTON, 0, WS_GROUP | WS_TABSTOP},
        {1107, u"Button", BS_AUTOCHECKBOX, WS_GROUP | WS_TABSTOP, 0},
        {1108, u"msctls_trackbar32", TBS_AUTOTICKS, WS_TABSTOP, TBS_VERT},
        {1109, u"Static", SS_RIGHT, 0, WS_TABSTOP},
        {1110, u"Static", SS_LEFT, WS_VISIBLE, WS_TABSTOP},
    };
    for (const Case& c : cases) {
        HWND item = GetDlgItem(dlg, c.id);
        ASSERT_NE(item, nullptr) << c.id;
        EXPECT_EQ(className(item), c.cls) << c.id;
        const DWORD style = static_cast<DWORD>(GetWindowLongW(item, GWL_STYLE));
        // The low bits are a number, not separate flags, so they are compared whole; the two masks
        // below are tested bit by bit. A mask of 0 asks for nothing.
        EXPECT_EQ(style & 0xF, c.type) << c.id;
        EXPECT_EQ(style & c.has, c.has) << c.id;
        EXPECT_EQ(style & c.hasNot, 0u) << c.id;
    }
    // Positions are in dialog units: the channel edit starts 60 units in, 25 down.
    RECT units = {60, 25, 100, 37}, edit;
    // Turns dialog units into pixels by the dialog's own font, four horizontal and eight vertical
    // units to one base unit. With a base width of 6 pixels, 60 becomes 90 and 100 becomes 150.
    MapDialogRect(dlg, &units);
    GetWindowRect(GetDlgItem(dlg, 1102), &edit);
    // GetWindowRect answers in screen coordinates. A null source window stands for the screen, and
    // the count of 2 converts both corners of the rectangle.
    MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&edit), 2);
    EXPECT_EQ(edit.left, units.left);
    EXPECT_EQ(edit.top, units.top);
    EXPECT_EQ(edit.right, units.right);
    DestroyWindow(dlg);
}

TEST_F(ResourceLibraryTest, BitmapsAreDrawnAsTheirSourcesSay) {
    HBITMAP strip = LoadBitmapW(module, MAKEINTRESOURCEW(400));
    ASSERT_NE(strip, nullptr);
    BITMAP bm = {};
    ASSERT_TRUE(GetObjectW(strip, sizeof bm, &bm));
    EXPECT_EQ(bm.bmWidth, 16);
    EXPECT_EQ(bm.bmHeight, 64);
    // A gradient from 0x3a3f47 at the top to 0x1d2026 at the bottom.
    EXPECT_EQ(pixel(strip, 0, 0), RGB(0x3a, 0x3f, 0x47));
    // The last pixel of the 16 by 64 picture: the gradient must arrive at its second colour in the
    // bottom row, not one step later.
    EXPECT_EQ(pixel(strip, 15, 63), RGB(0x1d, 0x20, 0x26));
    DeleteObject(strip);

    auto cap = reinterpret_cast<HBITMAP>(LoadImageW(module, MAKEINTRESOURCEW(401), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    ASSERT_NE(cap, nullptr);
    DIBSECTION ds = {};
    // GetObjectW fills a whole DIBSECTION only for a bitmap that is one; for another bitmap it
    // fills just the BITMAP part and returns a smaller size. The result thus shows that
    // LR_CREATEDIBSECTION was followed.
    ASSERT_EQ(GetObjectW(cap, sizeof ds, &ds), static_cast<int>(sizeof ds));
    EXPECT_NE(ds.dsBm.bmBits, nullptr);
    EXPECT_EQ(pixel(cap, 0, 0), RGB(40, 40, 40));          // rim
    EXPECT_EQ(pixel(cap, 5, 3), RGB(0xd8, 0xdc, 0xe2));    // face
    EXPECT_EQ(pixel(cap, 5, 5), RGB(0xf2, 0x5c, 0x2a));    // centre line (rows 5 and 6 of 12)
    DeleteObject(cap);
}

// A toolbar is version 1, the image size, the item count and the items' commands, a separator
// being 0; its images are the bitmap of the same id.
TEST_F(ResourceLibraryTest, ToolbarHoldsItsImageSizeAndCommandsBesideItsBitmap) {
    std::vector<BYTE> bytes = resourceBytes(MAKEINTRESOURCEW(128), MAKEINTRESOURCEW(241));
    // Eight words of two bytes: four for the head and four for the items, the separator among
    // them.
    ASSERT_EQ(bytes.size(), 16u);
    std::vector<WORD> words(8);
    std::memcpy(words.data(), bytes.data(), 16);
    EXPECT_EQ(words, (std::vector<WORD>{1, 16, 16, 4, 57600, 57601, 0, 57603}));
    // No toolbar has this id, so the helper's empty vector is the expected answer.
    EXPECT_TRUE(resourceBytes(MAKEINTRESOURCEW(129), MAKEINTRESOURCEW(241)).empty());

    HBITMAP images = LoadBitmapW(module, MAKEINTRESOURCEW(128));
    ASSERT_NE(images, nullptr);
    BITMAP bm = {};
    ASSERT_TRUE(GetObjectW(images, sizeof bm, &bm));
    EXPECT_EQ(bm.bmWidth, 3 * 16);  // one image per button, none for the separator
    EXPECT_EQ(bm.bmHeight, 16);
    // Samples the middle of each image, at x = 8, 24 and 40. The green part grows by 16 from one
    // to the next, so images in the wrong order would show.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(pixel(images, 16 * i + 8, 8), RGB(0x80, 16 * i, 0)) << i;
    DeleteObject(images);
}

// Every button of the main window's toolbars has a tip: its command's string holds a prompt, then
// after a line break the tip the toolbar shows.
TEST_F(ResourceLibraryTest, EveryMainToolbarButtonHasAPromptAndATip) {
    for (int bar : {128, 156, 194, 603}) {
        std::vector<BYTE> bytes = resourceBytes(MAKEINTRESOURCEW(bar), MAKEINTRESOURCEW(241));
        // The head takes 8 bytes, and the item count in words[3] is read next.
        ASSERT_GE(bytes.size(), 8u) << bar;
        std::vector<WORD> words(bytes.size() / 2);
        std::memcpy(words.data(), bytes.data(), words.size() * 2);
        // The count must account for all the words after the head: toolbar 128 has 4 items, so 4 +
        // 4 = 8 words.
        ASSERT_EQ(words.size(), 4u + words[3]) << bar;
        for (size_t i = 4; i < words.size(); ++i) {
            if (!words[i]) continue;  // a separator
            WCHAR text[256] = {};
            const int n = LoadStringW(module, words[i], text, 256);
            const std::u16string s(text, static_cast<size_t>(std::max(0, n)));
            const size_t cut = s.find(u'\n');
            // Both parts must hold something. "A\nB" has its break at 1 and a size of 3 and
            // passes; "A\n" fails because 1 + 1 is not below 2, and "\nB" fails because its break
            // is at 0.
            EXPECT_TRUE(cut != std::u16string::npos && cut > 0 && cut + 1 < s.size())
                << "toolbar " << bar << ", command " << words[i];
        }
    }
}

TEST_F(ResourceLibraryTest, BitmapFileLoadsAndDamagedBitmapsFailCleanly) {
    // A bitmap resource is a DIB without the file header that a .bmp file begins with, so the
    // lambda below has to put one in front.
    std::vector<BYTE> dib = resourceBytes(MAKEINTRESOURCEW(402), RT_BITMAP);
    ASSERT_GT(dib.size(), 40u);
    talvotest::TempDir dir;
    // Writes a .bmp file with only the first keep bytes of the DIB, while the header still states
    // the full size. The stream is a temporary and closes at the end of its statement, so the file
    // is complete when the path is returned.
    auto writeBmp = [&](const std::string& file, size_t keep) {
        std::vector<BYTE> out = {'B', 'M'};
        // The file header is 14 bytes and the info header 40, so the pixels are said to start at
        // 54, with no colour table between.
        DWORD size = static_cast<DWORD>(14 + dib.size()), offset = 14 + 40;
        // Written byte by byte with the lowest first, the order the format uses, whatever the
        // machine's own is.
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(size >> (8 * i)));
        out.insert(out.end(), 4, 0);
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(offset >> (8 * i)));
        out.insert(out.end(), dib.begin(), dib.begin() + static_cast<ptrdiff_t>(keep));
        std::ofstream(dir.file(file), std::ios::binary).write(reinterpret_cast<const char*>(out.data()),
                                                               static_cast<std::streamsize>(out.size()));
        return Utf8ToUtf16(dir.file(file));
    };
    std::u16string whole = writeBmp("led.bmp", dib.size());
    auto led = reinterpret_cast<HBITMAP>(LoadImageW(nullptr, whole.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
    ASSERT_NE(led, nullptr);
    EXPECT_EQ(pixel(led, 6, 6), RGB(0x52, 0xe0, 0x7a));
    EXPECT_EQ(pixel(led, 0, 0), RGB(0x1d, 0x20, 0x26));
    DeleteObject(led);
    // Ten bytes are missing at the end, so the headers are whole and only the pixels run out. The
    // load must fail, not return a partly filled picture.
    std::u16string cut = writeBmp("cut.bmp", dib.size() - 10);
    SetLastError(0);
    EXPECT_EQ(LoadImageW(nullptr, cut.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(13));  // ERROR_INVALID_DATA

    // Damaged resources: cut short, a height far past the bytes, an unknown depth, no pixels at all.
    HINSTANCE damaged = ResourceModuleHandle(u"damaged-resources");
    // The height lies at bytes 8 to 11 of the info header, lowest first. FF 7F in the lower two
    // makes it at least 0x7FFF, or 32767 rows, far more than the data holds.
    auto withHeight = dib;
    withHeight[8] = 0xFF;
    withHeight[9] = 0x7F;
    auto withDepth = dib;
    // Byte 14 is the low byte of the bits per pixel, and 7 is not a depth that bitmaps have.
    withDepth[14] = 7;
    // The first entry ends inside the 40-byte header, the second lacks a single byte of its
    // pixels, and the last is a header with nothing after it.
    std::vector<std::vector<BYTE>> bad = {std::vector<BYTE>(dib.begin(), dib.begin() + 20),
                                          std::vector<BYTE>(dib.begin(), dib.end() - 1), withHeight, withDepth,
                                          std::vector<BYTE>(dib.begin(), dib.begin() + 40)};
    for (size_t i = 0; i < bad.size(); ++i) {
        // Each damaged copy gets its own id, from 1 on, so a load cannot meet the data of an
        // earlier round.
        ASSERT_TRUE(ResourceRegisterData(damaged, RT_BITMAP, MAKEINTRESOURCEW(1 + i), bad[i].data(),
                                         static_cast<DWORD>(bad[i].size())));
        SetLastError(0);
        EXPECT_EQ(LoadBitmapW(damaged, MAKEINTRESOURCEW(1 + i)), nullptr) << i;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(13)) << i;
    }
}

TEST_F(ResourceLibraryTest, DamagedIconsFailCleanly) {
    std::vector<BYTE> group = resourceBytes(MAKEINTRESOURCEW(500), MAKEINTRESOURCEW(14));
    std::vector<BYTE> image = resourceBytes(MAKEINTRESOURCEW(500), MAKEINTRESOURCEW(3));
    // An icon group is a head of 6 bytes and 14 bytes for each entry, so 20 bytes mean exactly one
    // entry. groupNaming relies on this when it writes at fixed places.
    ASSERT_EQ(group.size(), 20u);
    ASSERT_GT(image.size(), 40u);
    HINSTANCE damaged = ResourceModuleHandle(u"damaged-icons");
    // Copies the good group and changes its entry count and the id of the image it names. The id
    // is the last word of the entry, at 6 + 12 = 18, low byte first.
    auto groupNaming = [&](WORD id, WORD count) {
        std::vector<BYTE> g = group;
        g[4] = static_cast<BYTE>(count);
        g[18] = static_cast<BYTE>(id);
        g[19] = static_cast<BYTE>(id >> 8);
        return g;
    };
    // Each case pairs a group with an image so that one of the two is damaged. A count of 9 would
    // need 6 + 9 * 14 = 132 bytes where there are 20, and a group of 4 bytes ends before its
    // count.
    struct Case {
        std::vector<BYTE> group;
        std::vector<BYTE> image;
    } cases[] = {
        {groupNaming(1, 1), std::vector<BYTE>(image.begin(), image.end() - 8)},  // mask cut short
        {groupNaming(2, 1), std::vector<BYTE>(image.begin(), image.begin() + 30)},
        {groupNaming(3, 9), image},                                              // more entries than bytes
        {std::vector<BYTE>(group.begin(), group.begin() + 4), image},
    };
    for (WORD i = 0; i < 4; ++i) {
        const Case& c = cases[i];
        ResourceRegisterData(damaged, MAKEINTRESOURCEW(14), MAKEINTRESOURCEW(10 + i), c.group.data(),
                             static_cast<DWORD>(c.group.size()));
        // Image ids run from 1 to 4, matching the ids given to groupNaming, so the first two
        // groups do lead to their damaged images and the failure is not a missing resource.
        ResourceRegisterData(damaged, MAKEINTRESOURCEW(3), MAKEINTRESOURCEW(i + 1), c.image.data(),
                             static_cast<DWORD>(c.image.size()));
        SetLastError(0);
        EXPECT_EQ(LoadIconW(damaged, MAKEINTRESOURCEW(10 + i)), nullptr) << i;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(13)) << i;
    }
}

TEST_F(ResourceLibraryTest, IconsAndCursorsKeepTheirTransparencyAndHotSpot) {
    HICON icon = LoadIconW(module, MAKEINTRESOURCEW(500));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(LoadIconW(module, MAKEINTRESOURCEW(500)), icon);  // shared
    ICONINFO info = {};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    EXPECT_TRUE(info.fIcon);
    BITMAP bm = {};
    GetObjectW(info.hbmColor, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 32);
    EXPECT_EQ(bm.bmHeight, 32);
    // GetIconInfo makes new bitmaps for the caller at each call, so both are deleted after each
    // use; the icon keeps its own.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);

    // Drawn on white: the picture's blue ground in the middle, the white left alone in the
    // rounded corner.
    HBITMAP canvas = CreateBitmap(40, 40, 1, 32, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, canvas);
    RECT all = {0, 0, 40, 40};
    FillRect(dc, &all, reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    // Drawn at (4, 4), so canvas pixel (20, 20) is the icon's (16, 16) and canvas pixel (5, 5) is
    // its (1, 1), just inside the rounded corner.
    ASSERT_TRUE(DrawIcon(dc, 4, 4, icon));
    EXPECT_EQ(GetPixel(dc, 20, 20), RGB(0x2c, 0x5e, 0xa8));
    EXPECT_EQ(GetPixel(dc, 5, 5), RGB(255, 255, 255));
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(canvas);
    EXPECT_TRUE(DestroyIcon(icon));  // a shared icon stays
    // Succeeds only if the handle still names an icon after DestroyIcon, which other holders of
    // the shared handle depend on.
    EXPECT_TRUE(GetIconInfo(icon, &info));
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);

    HCURSOR cross = LoadCursorW(module, MAKEINTRESOURCEW(510));
    ASSERT_NE(cross, nullptr);
    ASSERT_TRUE(GetIconInfo(reinterpret_cast<HICON>(cross), &info));
    // A false fIcon marks a cursor, for which the hot spot fields have a meaning of their own.
    EXPECT_FALSE(info.fIcon);
    EXPECT_EQ(info.xHotspot, 16u);
    EXPECT_EQ(info.yHotspot, 16u);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
}

// The instrument dialogs: each control of the class and style its dialog's code relies on.
TEST_F(ResourceLibraryTest, InstrumentDialogsHoldTheControlsTheirCodeFinds) {
    struct Case {
        int dialog, id;
        const char16_t* cls;
        DWORD has;
    } cases[] = {
        {10423, 9601, u"ListBox", LBS_EXTENDEDSEL | LBS_NOTIFY},
        {10424, 9606, u"ListBox", LBS_EXTENDEDSEL | LBS_NOTIFY},
        {10424, 9607, u"ListBox", LBS_NOTIFY},
        {10424, 9608, u"Button", BS_AUTOCHECKBOX},
        {10424, 9609, u"Button", WS_TABSTOP},
        {10425, 9602, u"SysTreeView32", TVS_EDITLABELS | TVS_HASBUTTONS | TVS_SHOWSELALWAYS | WS_TABSTOP},
        {10425, 9603, u"SysTreeView32", TVS_EDITLABELS | TVS_HASBUTTONS | TVS_SHOWSELALWAYS | WS_TABSTOP},
        {10425, 9604, u"Static", SS_NOPREFIX},
        {10425, 9605, u"Static", SS_NOPREFIX},
        {10425, 9610, u"Button", WS_TABSTOP},
        {10426, 9612, u"Edit", WS_TABSTOP},
        {10427, 9611, u"Edit", WS_TABSTOP},
    };
    for (const Case& c : cases) {
        // Puts both ids into one number for the failure message: dialog 10423 and control 9601
        // read as 104239601.
        SCOPED_TRACE(c.dialog * 10000 + c.id);
        // The dialog is built anew for each row, even when several rows look into the same one.
        HWND dlg = CreateDialogParamW(module, MAKEINTRESOURCEW(c.dialog), nullptr, plainProc, 0);
        ASSERT_NE(dlg, nullptr);
        HWND item = GetDlgItem(dlg, c.id);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(className(item), c.cls);
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(item, GWL_STYLE)) & c.has, c.has);
        // Whatever control the row names, its dialog must also have an OK and a Cancel button.
        EXPECT_NE(GetDlgItem(dlg, IDOK), nullptr);
        EXPECT_NE(GetDlgItem(dlg, IDCANCEL), nullptr);
        DestroyWindow(dlg);
    }
}

// The editor's node pictures: 16 x 16, clear at the corner, pictures of several colours, and no
// two kinds alike; the copy cursor points with its top left corner.
TEST_F(ResourceLibraryTest, InstrumentNodePicturesAreSmallClearAndDistinct) {
    // Holds the pixels of each picture met so far; inserting an equal one fails, which is how two
    // like pictures are found.
    std::set<std::vector<COLORREF>> seen;
    for (int id = 10401; id <= 10422; ++id) {
        // These three ids are left out, so 19 of the 22 in the range are compared.
        if (id >= 10406 && id <= 10408) continue;
        SCOPED_TRACE(id);
        const std::vector<COLORREF> pixels = IconOnWhite(module, UINT(id));
        // 16 times 16 pixels. An icon that could not be loaded gives an empty vector and stops
        // here, before pixels[0] is read.
        ASSERT_EQ(pixels.size(), 256u);
        // White is the canvas, so a white corner means that the icon left it uncovered.
        EXPECT_EQ(pixels[0], RGB(255, 255, 255));
        EXPECT_GT(std::count_if(pixels.begin(), pixels.end(), [](COLORREF c) { return c != RGB(255, 255, 255); }), 20);
        // A picture (an outline round its fill, a mark on it), not a flat shape on the ground.
        EXPECT_GT(std::set<COLORREF>(pixels.begin(), pixels.end()).size(), 3u) << "a flat shape";
        EXPECT_TRUE(seen.insert(pixels).second) << "the same picture as another kind";
    }
    HCURSOR copy = LoadCursorW(module, MAKEINTRESOURCEW(10428));
    ASSERT_NE(copy, nullptr);
    ICONINFO info = {};
    ASSERT_TRUE(GetIconInfo(reinterpret_cast<HICON>(copy), &info));
    EXPECT_FALSE(info.fIcon);
    // A hot spot of (0, 0) is the cursor's top left pixel.
    EXPECT_EQ(info.xHotspot, 0u);
    EXPECT_EQ(info.yHotspot, 0u);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
}

// The compiler refuses sources it cannot read exactly, naming the place, and writes nothing.
TEST(ResourceCompilerTest, BadSourcesAreRefusedWithTheirPlace) {
    std::string repo = std::string(TALVO_TEST_DATA) + "/../..";
    // text becomes the whole content of file; the other sources stay acceptable, so the refusal
    // can be put down to this one.
    struct Case {
        const char* file;
        const char* text;
    } cases[] = {
        {"menus.txt", "menu 1\n  item 5 \"&Open\"\n"},                 // no end
        {"menus.txt", "menu 70000\n  item 5 \"x\"\nend\n"},           // not a resource id
        {"accelerators.txt", "accelerators 1\n  5 Ctrl+Banana\nend\n"},
        {"dialogs.txt", "dialog 1 0 0 10 10 \"x\"\n  slider 5 0 0 1 1\nend\n"},
        {"dialogs.txt", "dialog 1 0 0 10 10 \"x\"\n  control 5 0 0 1 1 \"Static\" SS_BOGUS\nend\n"},
        {"dialogs.txt", "dialog 1 0 0 10 10 \"x\"\n  control 5 0 0 1 1 \"\" 0\nend\n"},  // no class
        {"dialogs.txt", "dialog 1 0 0 10 10 \"x\"\n  control 5 0 0 1 1 \"Static\"\nend\n"},  // no style
        {"dialogs.txt", "dialog 1 0 0 10 10 \"x\"\n  radio 5 0 0 1 ten \"A\"\nend\n"},
        {"dialogs.txt", "dialog 1 0 0 10 10 \"x\"\n  check 5 0 0 1 1 \"A\" 0x100000000\nend\n"},
        {"dialogs.txt", "dialog 1 0 0 10 10 \"x\"\n  label -1 0 0 1 1 \"A\"\n"},  // no end
        {"accelerators.txt", "accelerators 1\n  5 Ctrl+X\n"},                    // no end
        {"bitmaps.txt", "bitmap 1 lamps 50 20 0x000000\n"},                      // not five keys wide
        {"bitmaps.txt", "bitmap 1 gradient 0 4 0x000000\n"},
        {"strings.txt", "1 \"a\"\n1 \"b\"\n"},
        {"toolbars.txt", "toolbar 1 16 15\n  button 5\n"},                      // no end
        {"toolbars.txt", "toolbar 1 16 15\nend\n"},                             // no buttons
        {"toolbars.txt", "toolbar 1 0 15\n  button 5\nend\n"},                 // no image size
        {"toolbars.txt", "toolbar 1 16 15\n  button 0\nend\n"},                // a button without a command
        {"toolbars.txt", "toolbar 1 16 15\n  button 5\nend\ntoolbar 1 16 15\n  button 6\nend\n"},
        {"toolbars.txt", "toolbar 1 16 15\n  check 5\nend\n"},
        {"toolbars.txt", "toolbar 1 16 15\n  button 5\nend\n"},              // no bitmap 1 for its pictures
        {"bitmaps.txt", "bitmap 1 art:files 16 16 0xff00ff\n"},                // no rendered pictures given
    };
    const char* kinds[] = {"menus.txt", "accelerators.txt", "dialogs.txt", "bitmaps.txt", "images.txt", "strings.txt",
                           "toolbars.txt"};
    for (const Case& c : cases) {
        // A new folder for each case, so no output or message of an earlier run can be taken for
        // this one's.
        talvotest::TempDir dir;
        // Each kind of source gets at least an empty file. The order of the writes matters:
        // opening a stream for output empties the file, so the bad text, written last, replaces
        // the good menu or accelerator table where the case is about one of these.
        for (const char* k : kinds) std::ofstream(dir.file(k)) << "";
        std::ofstream(dir.file("menus.txt")) << "menu 1\n  item 2 \"x\"\nend\n";
        std::ofstream(dir.file("accelerators.txt")) << "accelerators 1\n  2 Ctrl+X\nend\n";
        std::ofstream(dir.file(c.file)) << c.text;
        std::string out = dir.file("out.cpp"), errors = dir.file("errors.txt");
        std::string command = "/usr/bin/python3 " + repo + "/tools/rescomp.py " + dir.path() + " " + out + " 2>" + errors;
        // The command's exit status is non-zero when the compiler refuses. As a command that could
        // not start would also give that, the message is checked next for the name of the bad
        // file.
        EXPECT_NE(std::system(command.c_str()), 0) << c.text;
        std::ifstream said(errors);
        std::string message((std::istreambuf_iterator<char>(said)), std::istreambuf_iterator<char>());
        EXPECT_NE(message.find(c.file), std::string::npos) << message;
        // Opening for reading does not create a file, so a stream that is not good shows that no
        // output was left behind.
        EXPECT_FALSE(std::ifstream(out).good()) << c.text;
    }
}

}  // namespace
