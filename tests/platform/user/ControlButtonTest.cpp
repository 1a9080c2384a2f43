/*
 * Exercises buttons of several styles and checks the commands their parent receives, the state
 * they report by message, and the pixels and text they draw. SetUp makes a visible parent, pumps
 * and then clears the log, so commands() starts from what the test itself causes. Simulated mouse
 * and keyboard input is pumped before its effect is read, while a sent message has acted by the
 * time it returns. Mouse input takes screen points and pixel reads take client points, hence the
 * conversion through screen(). Tests that answer for the parent install hook() before making the
 * button, so its first paint is covered too.
 */
#include <gtest/gtest.h>

#include "platform/gdi/Surface.h"
#include "platform/user/Controls.h"
#include "tests/platform/user/WindowFixture.h"
#include "tests/support/DisplayLogs.h"

using namespace talvotest;

namespace {

class ControlButtonTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        parent = make(kPlainClass, u"Panel", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 400, 300);
        ASSERT_NE(parent, nullptr);
        pump();
        clearLog();
    }
    HWND button(DWORD style, int id, int x, int y, LPCWSTR text = u"Go", int w = 80, int h = 24) {
        return make(u"BUTTON", text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent, id);
    }
    // Screen point of a client point of `hwnd`.
    POINT screen(HWND hwnd, int x, int y) {
        POINT pt = {x, y};
        ClientToScreen(hwnd, &pt);
        return pt;
    }
    // Turns the logged WM_COMMAND messages, in order, into pairs of control id (low word) and
    // notification code (high word). A click on button 7 reads as {7, BN_CLICKED}. The list
    // reaches back to the last clearLog().
    std::vector<std::pair<int, int>> commands() {
        std::vector<std::pair<int, int>> out;
        for (const Seen& s : only(WM_COMMAND, parent)) out.push_back({LOWORD(s.wParam), HIWORD(s.wParam)});
        return out;
    }
    HWND parent = nullptr;
};

TEST_F(ControlButtonTest, ClassesExistWithoutRegistration) {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    // Class names match without regard to case, so these mixed spellings are all found. A failure
    // prints the first four characters, which even the shortest name, Edit, has.
    for (LPCWSTR name : {u"BUTTON", u"static", u"Edit", u"LISTBOX", u"ComboBox", u"ScrollBar"})
        EXPECT_TRUE(GetClassInfoExW(nullptr, name, &wc)) << std::string(name, name + 4);
    HWND b = button(BS_PUSHBUTTON, 1, 10, 10);
    WCHAR name[32];
    // The length returned leaves out the terminator, and the name comes back as the class spells
    // it, not as "BUTTON", which was used to make the window.
    ASSERT_EQ(GetClassNameW(b, name, 32), 6);
    EXPECT_EQ(std::u16string(name), u"Button");
}

TEST_F(ControlButtonTest, ClickByMouseNotifiesOnlyWhenReleasedInside) {
    HWND b = button(BS_PUSHBUTTON, 7, 10, 10);
    // The button is 80 wide, so 200 across is outside it, while the height is the same for both
    // points.
    POINT in = screen(b, 10, 10), out = screen(b, 200, 10);
    DisplayMouseDown(MouseButton::Left, in.x, in.y);
    pump();
    EXPECT_EQ(GetFocus(), b);
    EXPECT_TRUE(SendMessageW(b, BM_GETSTATE, 0, 0) & BST_PUSHED);
    DisplayMouseMove(out.x, out.y);
    pump();
    // Capture keeps the moves coming to the button when the pointer is outside; it pops up there
    // but goes on tracking until the release.
    EXPECT_FALSE(SendMessageW(b, BM_GETSTATE, 0, 0) & BST_PUSHED);
    DisplayMouseUp(MouseButton::Left, out.x, out.y);
    pump();
    EXPECT_TRUE(commands().empty());
    DisplayClick(MouseButton::Left, in.x, in.y);
    pump();
    ASSERT_EQ(commands(), (std::vector<std::pair<int, int>>{{7, BN_CLICKED}}));
    EXPECT_EQ(reinterpret_cast<HWND>(only(WM_COMMAND, parent)[0].lParam), b);
    // A capture left behind after the click would keep drawing later mouse input to this button.
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(ControlButtonTest, SpaceBarClicks) {
    HWND b = button(BS_PUSHBUTTON, 3, 10, 10);
    SetFocus(b);
    pump();
    DisplayKeyDown(VK_SPACE);
    pump();
    // The key going down only presses the button; the command comes when the key is let go.
    EXPECT_TRUE(SendMessageW(b, BM_GETSTATE, 0, 0) & BST_PUSHED);
    DisplayKeyUp(VK_SPACE);
    pump();
    EXPECT_EQ(commands(), (std::vector<std::pair<int, int>>{{3, BN_CLICKED}}));
}

TEST_F(ControlButtonTest, CheckBoxKinds) {
    struct Case {
        DWORD style;
        // Check state expected after each click in turn. The automatic kinds step by themselves,
        // 0, 1, 0 with two states and 0, 1, 2, 0 with three; the manual ones stay at 0, as
        // changing them is left to the parent.
        std::vector<LRESULT> afterClicks;
    } cases[] = {
        {BS_CHECKBOX, {0, 0, 0}},
        {BS_AUTOCHECKBOX, {1, 0, 1}},
        {BS_AUTO3STATE, {1, 2, 0}},
        {BS_3STATE, {0, 0, 0}},
    };
    int id = 10;
    for (const Case& c : cases) {
        HWND b = button(c.style, ++id, 10, 10);
        for (LRESULT expected : c.afterClicks) {
            SendMessageW(b, BM_CLICK, 0, 0);
            EXPECT_EQ(SendMessageW(b, BM_GETCHECK, 0, 0), expected) << c.style;
        }
        // Manual boxes report their clicks as well, so three clicks give three commands even where
        // the state never moved.
        EXPECT_EQ(only(WM_COMMAND, parent).size(), c.afterClicks.size());
        clearLog();
        // Manual ones take the state they are given; only three-state ones take "indeterminate".
        SendMessageW(b, BM_SETCHECK, BST_INDETERMINATE, 0);
        // A two-state box given "indeterminate" (2) ends up checked (1).
        LRESULT want = (c.style == BS_3STATE || c.style == BS_AUTO3STATE) ? BST_INDETERMINATE : BST_CHECKED;
        EXPECT_EQ(SendMessageW(b, BM_GETCHECK, 0, 0), want);
        DestroyWindow(b);
    }
    HWND push = button(BS_PUSHBUTTON, 30, 10, 10);
    SendMessageW(push, BM_SETCHECK, BST_CHECKED, 0);
    // A push button has no check state to keep, so setting one leaves it at 0.
    EXPECT_EQ(SendMessageW(push, BM_GETCHECK, 0, 0), 0);
}

TEST_F(ControlButtonTest, AutoRadioClearsOnlyItsGroup) {
    // WS_GROUP opens a group that runs, in creation order, up to the next control with that style:
    // a, b and c are one group, and d starts another.
    HWND a = button(BS_AUTORADIOBUTTON | WS_GROUP, 1, 10, 10);
    HWND b = button(BS_AUTORADIOBUTTON, 2, 10, 40);
    HWND c = button(BS_AUTORADIOBUTTON, 3, 10, 70);
    HWND d = button(BS_AUTORADIOBUTTON | WS_GROUP, 4, 150, 10);
    // Checked before any click, so that d still being checked at the end shows the clearing
    // stopped at the group's edge.
    SendMessageW(d, BM_SETCHECK, BST_CHECKED, 0);
    SendMessageW(a, BM_CLICK, 0, 0);
    POINT pc = screen(c, 5, 5);
    DisplayClick(MouseButton::Left, pc.x, pc.y);
    pump();
    EXPECT_EQ(SendMessageW(a, BM_GETCHECK, 0, 0), 0);
    EXPECT_EQ(SendMessageW(b, BM_GETCHECK, 0, 0), 0);
    EXPECT_EQ(SendMessageW(c, BM_GETCHECK, 0, 0), 1);
    EXPECT_EQ(SendMessageW(d, BM_GETCHECK, 0, 0), 1);
    // The tab stop moves along with the check, so that Tab enters the group at its checked button.
    EXPECT_TRUE(GetWindowLongW(c, GWL_STYLE) & WS_TABSTOP);
    EXPECT_FALSE(GetWindowLongW(a, GWL_STYLE) & WS_TABSTOP);
    EXPECT_EQ(commands(), (std::vector<std::pair<int, int>>{{1, BN_CLICKED}, {3, BN_CLICKED}}));
    // Checks button 2 and clears the rest of the range 1 to 3, so button 3, checked by the mouse
    // above, goes back to 0.
    EXPECT_TRUE(CheckRadioButton(parent, 1, 3, 2));
    EXPECT_EQ(IsDlgButtonChecked(parent, 2), 1u);
    EXPECT_EQ(IsDlgButtonChecked(parent, 3), 0u);
}

TEST_F(ControlButtonTest, DialogCodes) {
    struct {
        DWORD style;
        LRESULT code;
    } cases[] = {
        {BS_PUSHBUTTON, DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON}, {BS_DEFPUSHBUTTON, DLGC_BUTTON | DLGC_DEFPUSHBUTTON},
        {BS_AUTORADIOBUTTON, DLGC_BUTTON | DLGC_RADIOBUTTON}, {BS_RADIOBUTTON, DLGC_BUTTON | DLGC_RADIOBUTTON},
        {BS_AUTOCHECKBOX, DLGC_BUTTON},                       {BS_GROUPBOX, DLGC_STATIC},
    };
    for (auto& c : cases) {
        HWND b = button(c.style, 1, 10, 10);
        EXPECT_EQ(SendMessageW(b, WM_GETDLGCODE, 0, 0), c.code) << c.style;
        DestroyWindow(b);
    }
    HWND b = button(BS_PUSHBUTTON, 1, 10, 10);
    // The style is changed on a live button, and the code reported to the dialog manager has to
    // follow it.
    SendMessageW(b, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    EXPECT_EQ(SendMessageW(b, WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_DEFPUSHBUTTON);
}

TEST_F(ControlButtonTest, OwnerDrawAsksParentWithItsState) {
    std::vector<DRAWITEMSTRUCT> draws;
    hook() = [&](HWND, UINT m, WPARAM, LPARAM l, bool* handled) -> LRESULT {
        if (m != WM_DRAWITEM) return 0;
        // Copied by value, because the structure behind lParam is only good while the message is
        // being handled.
        draws.push_back(*reinterpret_cast<DRAWITEMSTRUCT*>(l));
        *handled = true;
        return TRUE;
    };
    HWND b = button(BS_OWNERDRAW, 9, 10, 10);
    pump();
    ASSERT_FALSE(draws.empty());
    EXPECT_EQ(draws.back().CtlType, static_cast<UINT>(ODT_BUTTON));
    EXPECT_EQ(draws.back().CtlID, 9u);
    EXPECT_EQ(draws.back().hwndItem, b);
    EXPECT_EQ(draws.back().rcItem.right, 80);
    SendMessageW(b, BM_SETSTATE, TRUE, 0);
    SetFocus(b);
    pump();
    // The mask leaves out other state bits, so the check needs just the pressed and focused ones,
    // set by the two calls above.
    EXPECT_EQ(draws.back().itemState & (ODS_SELECTED | ODS_FOCUS), static_cast<UINT>(ODS_SELECTED | ODS_FOCUS));
}

TEST_F(ControlButtonTest, DrawsClassicFacesAndLabels) {
    HWND push = button(BS_DEFPUSHBUTTON, 1, 10, 10, u"&OK");
    HWND check = button(BS_AUTOCHECKBOX, 2, 10, 50, u"Loop", 100, 20);
    pump();
    // The default button's black outer frame, then its raised face.
    EXPECT_EQ(DisplayGetPixel(push, 0, 5), RGB(0, 0, 0));
    EXPECT_EQ(DisplayGetPixel(push, 40, 12), GetSysColor(COLOR_BTNFACE));
    EXPECT_NE(DisplayGetPixel(push, 1, 5), GetSysColor(COLOR_BTNFACE));
    // The check box's white well gets a dark mark when checked.
    auto darkInWell = [&] {
        // Counts text-coloured pixels in a 9 by 9 patch, each match adding 1. The mark must cover
        // more than 5 of its 81 pixels, which leaves its exact shape open.
        int dark = 0;
        for (int y = 5; y < 14; ++y)
            for (int x = 2; x < 11; ++x) dark += DisplayGetPixel(check, x, y) == GetSysColor(COLOR_WINDOWTEXT);
        return dark;
    };
    EXPECT_EQ(DisplayGetPixel(check, 6, 9), GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(darkInWell(), 0);
    SendMessageW(check, BM_SETCHECK, BST_CHECKED, 0);
    // The new check is seen on the display only after the repaint has been pumped.
    pump();
    EXPECT_GT(darkInWell(), 5);
    auto log = DisplayTextLog(push);
    EXPECT_TRUE(log->contains(u"OK"));
    EXPECT_TRUE(DisplayTextLog(check)->contains(u"Loop"));
}

// BM_SETIMAGE's bitmap is drawn: alone and centred with BS_BITMAP, left of the text without it,
// where the text then starts after it.
TEST_F(ControlButtonTest, ASetImageIsDrawnCentredOrBeforeTheText) {
    HDC screen = GetDC(nullptr);
    // Made from the screen's DC to get its colour format; a new memory DC would give a monochrome
    // bitmap.
    HBITMAP red = CreateCompatibleBitmap(screen, 12, 10);
    ReleaseDC(nullptr, screen);
    {
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, red);
        RECT all = {0, 0, 12, 10};
        HBRUSH brush = CreateSolidBrush(RGB(255, 0, 0));
        FillRect(dc, &all, brush);
        DeleteObject(brush);
        // The bitmap has to be out of this DC before the buttons use it, as a bitmap can be
        // selected into only one DC at a time.
        SelectObject(dc, old);
        DeleteDC(dc);
    }
    HWND alone = button(BS_PUSHBUTTON | BS_BITMAP, 1, 10, 10, u"Hidden", 60, 30);
    HWND beside = button(BS_PUSHBUTTON, 2, 10, 50, u"Go", 80, 30);
    // BM_SETIMAGE returns the image set before, which is none for either button.
    for (HWND b : {alone, beside}) EXPECT_EQ(SendMessageW(b, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(red)), 0);
    pump();
    // Centred in 60 by 30, the 12 by 10 image covers x 24 to 35 and y 10 to 19. So (30, 15) is on
    // it and (10, 15) is left of it.
    EXPECT_EQ(DisplayGetPixel(alone, 30, 15), RGB(255, 0, 0));
    EXPECT_NE(DisplayGetPixel(alone, 10, 15), RGB(255, 0, 0));
    EXPECT_FALSE(DisplayTextLog(alone)->contains(u"Hidden"));
    // Without BS_BITMAP the image stands at the label's left (3 pixels of frame and margin).
    EXPECT_EQ(DisplayGetPixel(beside, 4 + 5, 15), RGB(255, 0, 0));
    // The image is 12 wide and stands at the left, so x 40 is well past its end.
    EXPECT_NE(DisplayGetPixel(beside, 40, 15), RGB(255, 0, 0));
    EXPECT_TRUE(DisplayTextLog(beside)->contains(u"Go"));
    EXPECT_EQ(SendMessageW(alone, BM_GETIMAGE, IMAGE_BITMAP, 0), reinterpret_cast<LRESULT>(red));
    // The test made the bitmap and frees it itself, after the buttons that draw it are gone.
    DestroyWindow(alone);
    DestroyWindow(beside);
    DeleteObject(red);
}

TEST_F(ControlButtonTest, ColoursComeFromTheParent) {
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    hook() = [&](HWND, UINT m, WPARAM, LPARAM, bool* handled) -> LRESULT {
        if (m != WM_CTLCOLORBTN) return 0;
        *handled = true;
        return reinterpret_cast<LRESULT>(red);
    };
    HWND check = button(BS_CHECKBOX, 2, 10, 50, u"Loop", 100, 20);
    pump();
    EXPECT_FALSE(only(WM_CTLCOLORBTN, parent).empty());
    // The last column of the 100 wide control is clear of both box and label, so it shows the
    // parent's brush alone.
    EXPECT_EQ(DisplayGetPixel(check, 99, 1), RGB(255, 0, 0));
    // Taken off before the brush is deleted, so no later paint can be answered with a dead handle.
    hook() = nullptr;
    DestroyWindow(check);
    DeleteObject(red);
}

}  // namespace
